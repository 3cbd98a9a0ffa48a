// The only module that touches the desktop shell's injected object.
import { markActivity } from "./activity";

export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  multiple: boolean;
  title?: string;
  filters?: { name: string; extensions: string[] }[];
}

interface VelmoraShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  fileUrl(path: string): string;
  openDialog(options: OpenDialogOptions): Promise<string[] | string | null>;
  onDragDrop(handler: (e: DragDropEvent) => void): () => void;
  openUrl(url: string): Promise<void>;
  // Newer shells only: feature-test before use.
  takeNotices?(): Promise<string[]>;
  desktopColorScheme?(): Promise<"dark" | "light">;
}

declare global {
  interface Window {
    velmoraShell?: VelmoraShell;
  }
}

function shell(): VelmoraShell | undefined {
  return typeof window !== "undefined" ? window.velmoraShell : undefined;
}

export const isDesktop: boolean = shell() !== undefined;

export const desktopOnlyMessage = "Esta acción solo funciona en la app de escritorio de Velmora.";

export class DesktopOnlyError extends Error {
  constructor() {
    super(desktopOnlyMessage);
    this.name = "DesktopOnlyError";
  }
}

export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const s = shell();
  if (!s) return Promise.reject(new DesktopOnlyError());
  markActivity();
  return s.invoke(name, args) as Promise<T>;
}

export function listenEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<() => void> {
  const s = shell();
  if (!s) return Promise.resolve(() => {});
  return Promise.resolve(s.listen(name, (payload) => handler(payload as T)));
}

/** How a failure reads to the user: the back end's own text, or "Error: …" for an Error. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return `Error: ${err.message}`;
  return String(err);
}

export function fileUrl(path: string): string {
  const s = shell();
  if (!s) throw new DesktopOnlyError();
  return s.fileUrl(path);
}

/** Native open dialog; answers the chosen paths as a list, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string[] | null> {
  const s = shell();
  if (!s) throw new DesktopOnlyError();
  const picked = await s.openDialog(options);
  if (picked == null) return null;
  const list = Array.isArray(picked) ? picked : [picked];
  return list.length ? list : null;
}

export function onDragDrop(handler: (e: DragDropEvent) => void): () => void {
  const s = shell();
  if (!s) return () => {};
  return s.onDragDrop(handler);
}

export function openUrl(url: string): Promise<void> {
  const s = shell();
  if (!s) return Promise.reject(new DesktopOnlyError());
  return s.openUrl(url);
}

/** Texts the shell holds for the user (each handed over once); none from a shell that keeps none. */
export async function takeNotices(): Promise<string[]> {
  const s = shell();
  if (!s?.takeNotices) return [];
  const list = await s.takeNotices();
  return Array.isArray(list) ? list.filter((t): t is string => typeof t === "string") : [];
}

export type ColorScheme = "dark" | "light";

/** The desktop's colour scheme as the shell reads it, or null where the shell cannot tell. */
export async function desktopColorScheme(): Promise<ColorScheme | null> {
  const s = shell();
  if (!s?.desktopColorScheme) return null;
  const scheme = await s.desktopColorScheme();
  return scheme === "light" || scheme === "dark" ? scheme : null;
}

export const hasDesktopColorScheme = (): boolean => typeof shell()?.desktopColorScheme === "function";

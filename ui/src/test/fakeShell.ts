import { vi } from "vitest";

export type Handler = (payload: unknown) => void;

/** A stand-in for the desktop shell's injected object, with commands answered by a table. */
export function installFakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const listeners = new Map<string, Set<Handler>>();
  const shell = {
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      const answer = answers[command];
      if (!answer) throw `sin respuesta para ${command}`;
      return answer(args);
    }),
    listen: vi.fn((event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    }),
    fileUrl: vi.fn((path: string) => `velmora-file://localhost${encodeURI(path)}`),
    openDialog: vi.fn(async () => null as string[] | null),
    onDragDrop: vi.fn(() => () => {}),
    openUrl: vi.fn(async () => {}),
    emit(event: string, payload: unknown) {
      for (const h of listeners.get(event) ?? []) h(payload);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
  (window as unknown as { velmoraShell: unknown }).velmoraShell = shell;
  return shell;
}

export function removeFakeShell() {
  delete (window as unknown as { velmoraShell?: unknown }).velmoraShell;
}

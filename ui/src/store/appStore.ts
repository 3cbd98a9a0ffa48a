import { create } from "zustand";
import { api } from "../lib/api";
import { errorText, isDesktop } from "../lib/bridge";
import { forgetPlaces, keepPlaces, placesOf } from "../lib/trackPlaces";
import { defaultSettings, readStoredTheme, storageSet, themeKey } from "../lib/settings";
import type { JobProgress, Settings, Theme, TrackInfo } from "../lib/types";

export type View = "overview" | "library" | "history" | "settings";
export type ToastKind = "ok" | "error" | "info";
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface AppState {
  view: View;
  settings: Settings;
  tracks: TrackInfo[];
  selected: Set<string>;
  openTrackId: string | null;
  scanning: { found: number; dir: string } | null;
  analyzing: JobProgress | null;
  processing: JobProgress | null;
  artworkVersion: Record<string, number>;
  toasts: Toast[];

  setView(view: View): void;
  loadSettings(): Promise<void>;
  saveSettings(change: Partial<Settings>): Promise<void>;
  setTheme(theme: Theme): Promise<void>;
  addTracks(list: TrackInfo[]): void;
  upsertTrack(track: TrackInfo): void;
  applyJobEvents(list: TrackInfo[], progress: JobEventProgress): void;
  replaceTracks(list: TrackInfo[]): void;
  refreshTracks(): Promise<void>;
  removeTracks(ids: string[]): void;
  setSelected(ids: Iterable<string>): void;
  toggleSelected(id: string): void;
  openTrack(id: string | null): void;
  setScanning(v: { found: number; dir: string } | null): void;
  setAnalyzing(v: JobProgress | null): void;
  setProcessing(v: JobProgress | null): void;
  bumpArtwork(id: string): void;
  toast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
}

/** The latest progress of each job seen in a burst of events. */
export type JobEventProgress = Partial<Pick<AppState, "analyzing" | "processing">>;

export const toastMs = { error: 7000, other: 4000 };

// One new list for a whole burst, found by id rather than by a search per track.
function upserted(tracks: TrackInfo[], list: TrackInfo[]): TrackInfo[] {
  const at = placesOf(tracks);
  const out = tracks.slice();
  for (const t of list) {
    const i = at.get(t.id);
    if (i === undefined) {
      at.set(t.id, out.length);
      out.push(t);
    } else out[i] = t;
  }
  // A list that grew no longer matches the map it shared.
  if (out.length !== tracks.length) forgetPlaces(tracks);
  keepPlaces(out, at);
  return out;
}
let toastCounter = 0;

export function initialAppState() {
  return {
    view: "overview" as View,
    settings: { ...defaultSettings, theme: readStoredTheme() },
    tracks: [] as TrackInfo[],
    selected: new Set<string>(),
    openTrackId: null as string | null,
    scanning: null,
    analyzing: null,
    processing: null,
    artworkVersion: {} as Record<string, number>,
    toasts: [] as Toast[],
  };
}

export const useAppStore = create<AppState>()((set, get) => ({
  ...initialAppState(),

  setView: (view) => set({ view, openTrackId: null }),

  loadSettings: async () => {
    if (!isDesktop) return;
    try {
      const settings = await api.getSettings();
      set({ settings });
      storageSet(themeKey, settings.theme);
    } catch (e) {
      get().toast("error", `No se pudieron cargar los ajustes: ${errorText(e)}`);
    }
  },

  saveSettings: async (change) => {
    const merged = { ...get().settings, ...change };
    set({ settings: merged });
    if (change.theme) storageSet(themeKey, change.theme);
    if (!isDesktop) return;
    try {
      set({ settings: await api.saveSettings(merged) });
    } catch (e) {
      get().toast("error", `No se guardaron los ajustes: ${errorText(e)}`);
      return;
    }
    // Saving renames every proposed file name in the back end, without events.
    await get().refreshTracks();
  },

  setTheme: (theme) => get().saveSettings({ theme }),

  addTracks: (list) =>
    set((s) => {
      const known = new Set(s.tracks.map((t) => t.id));
      const fresh: TrackInfo[] = [];
      for (const t of list) {
        if (known.has(t.id)) continue;
        known.add(t.id);
        fresh.push(t);
      }
      return fresh.length ? { tracks: [...s.tracks, ...fresh] } : {};
    }),

  upsertTrack: (track) => set((s) => ({ tracks: upserted(s.tracks, [track]) })),

  // A frame's worth of job events in one change of the store, so the page draws once for it.
  applyJobEvents: (list, progress) =>
    set((s) => {
      if (!list.length && !progress.analyzing && !progress.processing) return s;
      const change: Partial<AppState> = { ...progress };
      if (list.length) change.tracks = upserted(s.tracks, list);
      return change;
    }),

  // The back end's session as a whole: what it no longer holds leaves the selection and the panel.
  replaceTracks: (list) =>
    set((s) => {
      const ids = new Set(list.map((t) => t.id));
      return {
        tracks: list,
        selected: new Set([...s.selected].filter((id) => ids.has(id))),
        openTrackId: s.openTrackId !== null && ids.has(s.openTrackId) ? s.openTrackId : null,
      };
    }),

  refreshTracks: async () => {
    if (!isDesktop) return;
    try {
      get().replaceTracks(await api.getTracks());
    } catch (e) {
      get().toast("error", `No se pudo actualizar la lista de canciones: ${errorText(e)}`);
    }
  },

  removeTracks: (ids) =>
    set((s) => {
      const gone = new Set(ids);
      const selected = new Set([...s.selected].filter((id) => !gone.has(id)));
      return {
        tracks: s.tracks.filter((t) => !gone.has(t.id)),
        selected,
        openTrackId: s.openTrackId !== null && gone.has(s.openTrackId) ? null : s.openTrackId,
      };
    }),

  setSelected: (ids) => set({ selected: new Set(ids) }),

  toggleSelected: (id) =>
    set((s) => {
      const selected = new Set(s.selected);
      if (selected.has(id)) selected.delete(id);
      else selected.add(id);
      return { selected };
    }),

  openTrack: (id) => set({ openTrackId: id }),
  setScanning: (scanning) => set({ scanning }),
  setAnalyzing: (analyzing) => set({ analyzing }),
  setProcessing: (processing) => set({ processing }),

  bumpArtwork: (id) =>
    set((s) => ({ artworkVersion: { ...s.artworkVersion, [id]: (s.artworkVersion[id] ?? 0) + 1 } })),

  toast: (kind, text) => {
    const id = ++toastCounter;
    set((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
    setTimeout(() => get().dismissToast(id), kind === "error" ? toastMs.error : toastMs.other);
  },

  dismissToast: (id) =>
    set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : {})),
}));

/** Shorthand for code outside views. */
export const app = () => useAppStore.getState();

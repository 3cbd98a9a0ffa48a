import { create } from "zustand";
import { fileUrl, invokeCommand, isDesktop } from "../lib/bridge";

export const playableExtensions = ["mp3", "wav", "flac", "m4a", "aac"];
export const isPlayable = (ext: string) => playableExtensions.includes(ext.toLowerCase());

const cannotPlay = "No se puede reproducir este archivo.";

interface PlayerFields {
  trackId: string | null;
  label: string;
  playing: boolean;
  loading: boolean;
  time: number;
  duration: number;
  error: string | null;
}

export interface PlayerState extends PlayerFields {
  toggle(id: string, label: string): Promise<void>;
  seek(seconds: number): void;
  stop(): void;
}

const initial: PlayerFields = {
  trackId: null,
  label: "",
  playing: false,
  loading: false,
  time: 0,
  duration: 0,
  error: null,
};

let audio: HTMLAudioElement | null = null;

function element(): HTMLAudioElement {
  if (audio) return audio;
  const a = new Audio();
  a.preload = "auto";
  const set = usePlayerStore.setState;
  a.addEventListener("timeupdate", () => set({ time: a.currentTime }));
  a.addEventListener("durationchange", () => set({ duration: Number.isFinite(a.duration) ? a.duration : 0 }));
  a.addEventListener("playing", () => set({ playing: true, loading: false }));
  a.addEventListener("pause", () => set({ playing: false }));
  a.addEventListener("waiting", () => set({ loading: true }));
  a.addEventListener("ended", () => set({ playing: false, time: 0 }));
  a.addEventListener("error", () => {
    // Removing the source on stop raises an error event too; only a loaded track fails.
    if (!a.getAttribute("src")) return;
    set({ playing: false, loading: false, error: cannotPlay });
  });
  audio = a;
  return a;
}

export const usePlayerStore = create<PlayerState>()((set, get) => ({
  ...initial,

  toggle: async (id, label) => {
    if (!isDesktop) return;
    const a = element();
    const s = get();
    if (s.trackId === id && !s.error) {
      if (a.paused) a.play().catch(() => {});
      else a.pause();
      return;
    }
    a.pause();
    set({ ...initial, trackId: id, label, loading: true });
    try {
      const path = await invokeCommand<string>("allow_playback", { id });
      if (get().trackId !== id) return; // another track was chosen meanwhile
      a.src = fileUrl(path);
      await a.play();
    } catch (e) {
      if (get().trackId !== id) return;
      set({ loading: false, playing: false, error: typeof e === "string" ? e : cannotPlay });
    }
  },

  seek: (seconds) => {
    if (audio && Number.isFinite(seconds)) audio.currentTime = seconds;
  },

  stop: () => {
    if (audio) {
      audio.pause();
      audio.removeAttribute("src");
      audio.load();
    }
    set({ ...initial });
  },
}));

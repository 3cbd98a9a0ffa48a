import { Loader2, Pause, Play, Square } from "lucide-react";
import { useEffect } from "react";
import { formatDuration } from "../lib/format";
import { useNarrow } from "../lib/useMedia";
import { app, useAppStore } from "../store/appStore";
import { usePlayerStore } from "../store/playerStore";
import { IconButton } from "../widgets";

/** The player's rules that hold while the frame exists. */
export function usePlayerRules(): void {
  const trackId = usePlayerStore((s) => s.trackId);
  const error = usePlayerStore((s) => s.error);
  const present = useAppStore((s) => trackId === null || s.tracks.some((t) => t.id === trackId));

  useEffect(() => {
    if (!present) usePlayerStore.getState().stop();
  }, [present]);

  useEffect(() => {
    if (error) app().toast("error", error);
  }, [error]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== "Space" && e.key !== " ") return;
      // Taken already, e.g. by a track row selecting itself.
      if (e.defaultPrevented) return;
      const p = usePlayerStore.getState();
      if (!p.trackId) return;
      const target = e.target as HTMLElement | null;
      if (target?.closest?.("input, textarea, select, button, [contenteditable='true']")) return;
      e.preventDefault();
      void p.toggle(p.trackId, p.label);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

export function PlayerBar() {
  const p = usePlayerStore();
  const narrow = useNarrow();
  if (!p.trackId || p.error) return null;
  const pct = p.duration > 0 ? (p.time / p.duration) * 100 : 0;
  return (
    <section aria-label="Escucha previa" className="flex items-center gap-3 px-3 py-2">
      <IconButton
        icon={p.loading ? Loader2 : p.playing ? Pause : Play}
        spin={p.loading}
        label={p.playing ? "Pausar" : "Reproducir"}
        onClick={() => void p.toggle(p.trackId!, p.label)}
      />
      <span className="min-w-0 max-w-[40%] truncate text-sm" title={p.label}>
        {p.label}
      </span>
      {!narrow && <span className="text-xs text-text-2 tabular-nums">{formatDuration(p.time)}</span>}
      <input
        type="range"
        aria-label="Posición en la canción"
        min={0}
        max={p.duration}
        step={0.1}
        value={Math.min(p.time, p.duration)}
        onChange={(e) => p.seek(Number(e.target.value))}
        className="h-1 min-w-0 flex-1 cursor-pointer appearance-none rounded-full"
        style={{ background: `linear-gradient(to right, var(--accent) ${pct}%, var(--glass-hover) ${pct}%)` }}
      />
      {!narrow && <span className="text-xs text-text-2 tabular-nums">{formatDuration(p.duration)}</span>}
      <IconButton icon={Square} label="Parar" onClick={p.stop} />
    </section>
  );
}

import { api } from "../lib/api";
import { app } from "../store/appStore";
import type { JobProgress } from "../lib/types";

export function onAnalyzeDone(): void {
  const s = app();
  s.setAnalyzing(null);
  if (s.settings.auto_select_high) {
    s.setSelected(s.tracks.filter((t) => t.confidence === "high" && t.status !== "done").map((t) => t.id));
  }
  const tracks = app().tracks;
  const high = tracks.filter((t) => t.confidence === "high").length;
  const medium = tracks.filter((t) => t.confidence === "medium").length;
  s.toast("ok", `Análisis terminado: ${high} confirmadas, ${medium} probables.`);
}

export function onProcessDone(p: JobProgress): void {
  const s = app();
  s.setProcessing(null);
  s.setSelected([]);
  if (p.failed > 0) s.toast("error", `Procesadas ${p.ok} de ${p.total} · ${p.failed} con error.`);
  else s.toast("ok", `Procesadas ${p.ok} de ${p.total}.`);
}

/** Subscribes to the job and track events; resolves to one function that ends them all. */
export async function subscribeJobEvents(): Promise<() => void> {
  const offs = await Promise.all([
    api.onTrackUpdated((t) => app().upsertTrack(t)),
    api.onAnalyzeProgress((p) => app().setAnalyzing(p)),
    api.onAnalyzeDone(onAnalyzeDone),
    api.onProcessProgress((p) => app().setProcessing(p)),
    api.onProcessDone(onProcessDone),
  ]);
  return () => offs.forEach((off) => off());
}

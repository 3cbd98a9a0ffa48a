import { api } from "../lib/api";
import { errorText, isDesktop, takeNotices } from "../lib/bridge";
import { loadPreview, previewSwitch } from "../lib/preview";
import { app } from "../store/appStore";
import type { JobProgress, TrackInfo } from "../lib/types";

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

/**
 * "track-updated" comes in bursts during a job: the updates are gathered and put in the store
 * once per frame. Every other event takes the pending ones first, so it sees them.
 */
export function trackUpdates(schedule: (flush: () => void) => void = requestAnimationFrame) {
  let pending: TrackInfo[] = [];
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    const list = pending;
    pending = [];
    app().upsertTracks(list);
  };
  return {
    add(t: TrackInfo) {
      pending.push(t);
      if (scheduled) return;
      scheduled = true;
      schedule(flush);
    },
    flush,
    after<T>(handler: (p: T) => void) {
      return (p: T) => {
        flush();
        handler(p);
      };
    },
  };
}

/** Subscribes to the job and track events; resolves to one function that ends them all. */
export async function subscribeJobEvents(): Promise<() => void> {
  const updates = trackUpdates();
  const offs = await Promise.all([
    api.onTrackUpdated((t) => updates.add(t)),
    api.onAnalyzeProgress(updates.after((p: JobProgress) => app().setAnalyzing(p))),
    api.onAnalyzeDone(updates.after(onAnalyzeDone)),
    api.onProcessProgress(updates.after((p: JobProgress) => app().setProcessing(p))),
    api.onProcessDone(updates.after(onProcessDone)),
  ]);
  return () => offs.forEach((off) => off());
}

/** A job the back end is still running when the page starts shows as under way until its own events say more. */
export function resumeJobs(tracks: TrackInfo[]): void {
  const s = app();
  const count = (status: TrackInfo["status"]) => tracks.filter((t) => t.status === status).length;
  const under = (n: number): JobProgress => ({ done: 0, total: n, current: "", ok: 0, failed: 0 });
  const analyzing = count("analyzing");
  const processing = count("processing");
  if (analyzing > 0 && !s.analyzing) s.setAnalyzing(under(analyzing));
  if (processing > 0 && !s.processing) s.setProcessing(under(processing));
}

/**
 * Whenever the page starts (first open, a reload, a restarted view) it shows the session the back
 * end holds, then the shell's notices. Called once the events are subscribed, so nothing falls between.
 */
export async function startSession(): Promise<void> {
  if (!isDesktop) return;
  try {
    const tracks = await api.getTracks();
    app().replaceTracks(tracks);
    resumeJobs(tracks);
  } catch (e) {
    app().toast("error", `No se pudo recuperar la sesión: ${errorText(e)}`);
  }
  try {
    for (const text of await takeNotices()) app().toast("info", text);
  } catch {
    /* an older shell or none to show */
  }
}

/** The browser preview's test-only start: many sample tracks, and a stand-in analysis sending them as events would. */
export async function startPreview(): Promise<void> {
  const n = previewSwitch("sample");
  if (isDesktop || !n) return;
  const { manyTracks, standInAnalysis } = await loadPreview();
  const tracks = manyTracks(n);
  app().addTracks(tracks);
  if (previewSwitch("analysis")) {
    const updates = trackUpdates();
    standInAnalysis(tracks, (t) => updates.add(t));
  }
}

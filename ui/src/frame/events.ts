import { sinceActivity } from "../lib/activity";
import { takeFrame } from "../lib/frames";
import { api } from "../lib/api";
import { errorText, isDesktop, takeNotices } from "../lib/bridge";
import { loadPreview, previewSwitch } from "../lib/preview";
import { app, type JobEventProgress } from "../store/appStore";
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
  s.toast(p.failed > 0 ? "error" : "ok", processDoneText(p));
}

/** A skipped track was not tried, so it counts neither as processed nor as an error. */
export function processDoneText(p: JobProgress): string {
  const skipped = p.skipped ?? 0;
  const parts = [`Procesadas ${p.ok} de ${p.total - skipped}`];
  if (p.failed > 0) parts.push(`${p.failed} con error`);
  if (skipped > 0) parts.push(`${skipped} ${skipped === 1 ? "omitida" : "omitidas"}`);
  return `${parts.join(" · ")}.`;
}

export interface JobEventTiming {
  /** Runs the flush with the next frame, given the frame's time. */
  frame: (flush: (time: number) => void) => void;
  /** Runs it later, after the given milliseconds. */
  later: (flush: () => void, ms: number) => void;
  /** Milliseconds since the user last did something. */
  idleFor: () => number;
  now: () => number;
}

const pageTiming: JobEventTiming = {
  frame: (f) => requestAnimationFrame(f),
  later: (f, ms) => setTimeout(f, ms),
  idleFor: sinceActivity,
  now: () => performance.now(),
};

// A burst waits until the user has left the page alone this long, and never longer than the
// most: drawing it never shares a frame with a keystroke, a click or an answer, and the
// progress still moves while the user types on.
export const quietMs = 200;
export const longestWaitMs = 1000;

/**
 * A job's events come in bursts: "track-updated" and the progress events are gathered and put in
 * the store together, once per frame, so a burst costs the page one drawing. The end of a job
 * takes the pending ones first, so it sees them.
 */
export function jobEvents(timing: JobEventTiming = pageTiming) {
  let pending: TrackInfo[] = [];
  let progress: JobEventProgress = {};
  let scheduled = false;
  let since = 0;
  const flush = () => {
    scheduled = false;
    const list = pending;
    const latest = progress;
    pending = [];
    progress = {};
    app().applyJobEvents(list, latest);
  };
  const whenQuiet = (time: number) => {
    if (!scheduled) return;
    const wait = Math.min(quietMs - timing.idleFor(), longestWaitMs - (timing.now() - since));
    if (wait > 0) timing.later(() => timing.frame(whenQuiet), wait);
    // The store's change is drawn in this frame, unless the sidebar's status holds it.
    else if (!takeFrame(time, "job")) timing.frame(whenQuiet);
    else flush();
  };
  const wake = () => {
    if (scheduled) return;
    scheduled = true;
    since = timing.now();
    timing.frame(whenQuiet);
  };
  return {
    add(t: TrackInfo) {
      pending.push(t);
      wake();
    },
    progress(kind: keyof JobEventProgress, p: JobProgress) {
      progress[kind] = p;
      wake();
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
  const updates = jobEvents();
  const offs = await Promise.all([
    api.onTrackUpdated((t) => updates.add(t)),
    api.onAnalyzeProgress((p) => updates.progress("analyzing", p)),
    api.onAnalyzeDone(updates.after(onAnalyzeDone)),
    api.onProcessProgress((p) => updates.progress("processing", p)),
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
    const updates = jobEvents();
    standInAnalysis(tracks, (t) => updates.add(t));
  }
}

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { track } from "../test/tracks";

beforeEach(() => localStorage.clear());
afterEach(removeFakeShell);

async function load() {
  vi.resetModules();
  const store = (await import("../store/appStore")).useAppStore;
  return { store, events: await import("./events"), imports: await import("./useImport") };
}

const toasts = (store: Awaited<ReturnType<typeof load>>["store"]) =>
  store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);

describe("job events", () => {
  it("follows the events and, after an analysis, selects the high tracks when asked", async () => {
    const shell = installFakeShell();
    const { store, events } = await load();
    const s = store.getState();
    s.addTracks([
      track("h", { confidence: "high", status: "ready" }),
      track("d", { confidence: "high", status: "done" }),
      track("m", { confidence: "medium", status: "ready" }),
    ]);
    s.setSelected(["m"]);
    const off = await events.subscribeJobEvents();
    shell.emit("analyze-progress", { done: 1, total: 3, current: "a", ok: 1, failed: 0 });
    shell.emit("track-updated", track("m", { confidence: "medium", status: "ready", match_score: 70 }));
    await new Promise(requestAnimationFrame);
    expect(store.getState().analyzing?.done).toBe(1);
    expect(store.getState().tracks[2].match_score).toBe(70);
    shell.emit("analyze-done", null);
    expect(store.getState().analyzing).toBeNull();
    expect([...store.getState().selected]).toEqual(["h"]);
    expect(toasts(store)).toEqual(["ok: Análisis terminado: 2 confirmadas, 1 probables."]);
    off();
    expect(shell.listenerCount("track-updated")).toBe(0);
  });

  it("leaves the selection alone when auto-select is off", async () => {
    installFakeShell();
    const { store, events } = await load();
    store.setState({ settings: { ...store.getState().settings, auto_select_high: false } });
    store.getState().addTracks([track("h", { confidence: "high" }), track("m", { confidence: "medium" })]);
    store.getState().setSelected(["m"]);
    events.onAnalyzeDone();
    expect([...store.getState().selected]).toEqual(["m"]);
  });

  it.each([
    [{ done: 4, ok: 3, total: 4, failed: 1, current: "" }, "error: Procesadas 3 de 4 · 1 con error."],
    [{ done: 2, ok: 2, total: 5, failed: 0, current: "" }, "ok: Procesadas 2 de 5."],
    [{ done: 4, ok: 0, total: 4, failed: 1, skipped: 3, current: "" }, "error: Procesadas 0 de 1 · 1 con error · 3 omitidas."],
    [{ done: 3, ok: 2, total: 3, failed: 0, skipped: 1, current: "" }, "ok: Procesadas 2 de 2 · 1 omitida."],
    [{ done: 3, ok: 0, total: 3, failed: 1, skipped: 2, current: "" }, "error: Procesadas 0 de 1 · 1 con error · 2 omitidas."],
    [{ done: 3, ok: 3, total: 3, failed: 0, skipped: 0, current: "" }, "ok: Procesadas 3 de 3."],
  ])("announces the end of processing %#", async (payload, text) => {
    installFakeShell();
    const { store, events } = await load();
    store.getState().setProcessing(payload);
    store.getState().setSelected(["a"]);
    events.onProcessDone(payload);
    expect(store.getState().processing).toBeNull();
    expect(store.getState().selected.size).toBe(0);
    expect(toasts(store)).toEqual([text]);
  });
});

describe("importing", () => {
  it("counts only the tracks that are new, following the scan progress meanwhile", async () => {
    let seen: unknown = null;
    const shell = installFakeShell({
      scan_paths: (args) => {
        shell.emit("scan-progress", { found: 7, current_dir: "/música" });
        seen = store.getState().scanning;
        expect(args).toEqual({ paths: ["/música"], recursive: true });
        return [track("a"), track("b"), track("c")];
      },
    });
    const { store, imports } = await load();
    store.getState().addTracks([track("b")]);
    await imports.importPaths(["/música"]);
    expect(seen).toEqual({ found: 7, dir: "/música" });
    expect(store.getState().scanning).toBeNull();
    expect(shell.listenerCount("scan-progress")).toBe(0);
    expect(toasts(store)).toEqual(["ok: 2 archivos añadidos."]);
  });

  it.each([
    [[], [], "info: No hay archivos de audio compatibles en lo que has soltado."],
    [["a"], ["a"], "info: Esos archivos ya estaban en la lista."],
    [[], ["a"], "ok: 1 archivo añadido."],
  ])("says what an answer added %#", async (present, answer, text) => {
    installFakeShell({ scan_paths: () => answer.map((id) => track(id)) });
    const { store, imports } = await load();
    store.getState().addTracks(present.map((id) => track(id)));
    await imports.importPaths(["/x"]);
    expect(toasts(store)).toEqual([text]);
  });

  it("reports a failed scan and leaves the store as it was", async () => {
    installFakeShell({ scan_paths: () => Promise.reject("Permiso denegado") });
    const { store, imports } = await load();
    await imports.importPaths(["/x"]);
    expect(store.getState().tracks).toEqual([]);
    expect(store.getState().scanning).toBeNull();
    expect(toasts(store)).toEqual(["error: No se pudo leer la carpeta: Permiso denegado"]);
  });

  it("shows the sample tracks outside the desktop app", async () => {
    const { store, imports } = await load();
    await imports.importPaths(["preview"]);
    const tracks = store.getState().tracks;
    expect(tracks).toHaveLength(8);
    expect(tracks[6].duplicate_reason).toBe(`Mismo audio que «${tracks[1].file_name}».`);
    expect(toasts(store)).toEqual([
      "info: Vista previa con canciones de ejemplo. La app de escritorio trabaja con tus archivos reales.",
    ]);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";

async function freshBridge() {
  vi.resetModules();
  return { bridge: await import("./bridge"), api: (await import("./api")).api };
}

afterEach(removeFakeShell);

describe("outside the desktop shell", () => {
  it("fails every command with the desktop-only text and never calls event handlers", async () => {
    const { bridge, api } = await freshBridge();
    expect(bridge.isDesktop).toBe(false);
    const failure = await api.getSettings().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(bridge.DesktopOnlyError);
    expect((failure as Error).message).toBe("Esta acción solo funciona en la app de escritorio de Velmora.");
    expect(bridge.errorText(failure)).toBe("Error: Esta acción solo funciona en la app de escritorio de Velmora.");
    const handler = vi.fn();
    const off = await api.onTrackUpdated(handler);
    expect(typeof off).toBe("function");
    off();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("inside the desktop shell", () => {
  it("sends commands with their exact argument keys", async () => {
    const shell = installFakeShell({
      process_tracks: () => null,
      undo_entry: () => ({ id: 4 }),
      scan_paths: () => [],
      get_settings: () => ({}),
    });
    const { api } = await freshBridge();
    await api.process(["a"], true);
    await api.undo(4);
    await api.reimport(["/x.mp3"]);
    await api.getSettings();
    expect(shell.invoke.mock.calls).toEqual([
      ["process_tracks", { ids: ["a"], allowOverwrite: true }],
      ["undo_entry", { entryId: 4 }],
      ["scan_paths", { paths: ["/x.mp3"], recursive: false }],
      ["get_settings", {}],
    ]);
  });

  it("passes a back-end failure on as its own text", async () => {
    installFakeShell({ remove_tracks: () => Promise.reject("La canción x ya no está en la lista.") });
    const { api, bridge } = await freshBridge();
    const failure = await api.removeTracks(["x"]).catch((e: unknown) => e);
    expect(bridge.errorText(failure)).toBe("La canción x ya no está en la lista.");
  });

  it("hands the payload alone to event handlers until unsubscribed", async () => {
    const shell = installFakeShell();
    const { api } = await freshBridge();
    const handler = vi.fn();
    const off = await api.onAnalyzeProgress(handler);
    shell.emit("analyze-progress", { done: 1, total: 2, current: "a.mp3", ok: 1, failed: 0 });
    off();
    shell.emit("analyze-progress", { done: 2, total: 2, current: "", ok: 2, failed: 0 });
    expect(handler.mock.calls).toEqual([[{ done: 1, total: 2, current: "a.mp3", ok: 1, failed: 0 }]]);
  });

  it("reads a single chosen path as a list and a cancelled dialog as null", async () => {
    const shell = installFakeShell();
    const { bridge } = await freshBridge();
    shell.openDialog.mockResolvedValueOnce("/a" as never).mockResolvedValueOnce(null);
    expect(await bridge.openDialog({ directory: true, multiple: false })).toEqual(["/a"]);
    expect(await bridge.openDialog({ directory: true, multiple: false })).toBeNull();
  });
});

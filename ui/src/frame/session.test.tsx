import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { track } from "../test/tracks";
import { isReloadKey } from "./reloadKeys";

beforeEach(() => localStorage.clear());
afterEach(removeFakeShell);

const held = [
  track("a", { status: "done", confidence: "high" }),
  track("b", { status: "analyzing" }),
  track("c", { status: "analyzing" }),
  track("d", { status: "ready", confidence: "medium" }),
];

async function start(answers: Record<string, (a: Record<string, unknown>) => unknown>, extra: object = {}) {
  const shell = installFakeShell({ get_settings: () => m.store.getState().settings, ...answers });
  Object.assign(shell, extra);
  const m = await freshModules();
  const { AppShell } = await import("./AppShell");
  m.render(m.react.createElement(AppShell));
  return { ...m, shell };
}

describe("start-up", () => {
  it("shows the session the back end holds, with a job still under way until its done event", async () => {
    const { store, shell, screen, waitFor, act } = await start({ get_tracks: () => held });
    await waitFor(() => expect(store.getState().tracks.map((t) => `${t.id}:${t.status}`)).toEqual(
      ["a:done", "b:analyzing", "c:analyzing", "d:ready"],
    ));
    const firstListen = shell.listen.mock.invocationCallOrder[0];
    const getTracks = shell.invoke.mock.calls.findIndex((c) => c[0] === "get_tracks");
    expect(shell.listen.mock.calls.map((c) => c[0])).toContain("analyze-done");
    expect(shell.invoke.mock.invocationCallOrder[getTracks]).toBeGreaterThan(firstListen);
    expect(store.getState().analyzing).toMatchObject({ done: 0, total: 2 });
    expect(screen.getByText("Analizando · preparando…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeTruthy();
    act(() => shell.emit("analyze-progress", { done: 1, total: 2, current: "c.mp3", ok: 1, failed: 0 }));
    await waitFor(() => expect(store.getState().analyzing?.current).toBe("c.mp3"));
    act(() => shell.emit("analyze-done", null));
    expect(store.getState().analyzing).toBeNull();
    expect(screen.queryByRole("button", { name: "Cancelar" })).toBeNull();
  });

  it("shows a processing run the same way", async () => {
    const { store, waitFor } = await start({ get_tracks: () => [track("p", { status: "processing" })] });
    await waitFor(() => expect(store.getState().processing).toMatchObject({ done: 0, total: 1 }));
    expect(store.getState().analyzing).toBeNull();
  });

  it("shows each of the shell's notices once, after the events are subscribed", async () => {
    const notice = "La base de datos estaba dañada; se guardó como velmora.corrupt.db y se empezó una nueva.";
    const takeNotices = vi.fn(async () => [notice]);
    const { store, shell, waitFor } = await start({ get_tracks: () => [] }, { takeNotices });
    await waitFor(() => expect(store.getState().toasts.map((t) => t.text)).toEqual([notice]));
    expect(takeNotices).toHaveBeenCalledTimes(1);
    const lastListen = Math.max(...shell.listen.mock.invocationCallOrder);
    expect(takeNotices.mock.invocationCallOrder[0]).toBeGreaterThan(lastListen);
  });

  it("says so when the session cannot be read, and the page still starts", async () => {
    const { store, waitFor } = await start({ get_tracks: () => Promise.reject("sin sesión") });
    await waitFor(() =>
      expect(store.getState().toasts.map((t) => t.text)).toContain("No se pudo recuperar la sesión: sin sesión"),
    );
  });

  it("refuses the reload keys and leaves other keys alone", async () => {
    await start({ get_tracks: () => [] });
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { ...init, cancelable: true, bubbles: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect([press({ key: "F5" }), press({ key: "r", ctrlKey: true }), press({ key: "R", ctrlKey: true, shiftKey: true })]).toEqual(
      [true, true, true],
    );
    expect([press({ key: "r" }), press({ key: "a", ctrlKey: true }), press({ key: "F6" })]).toEqual([false, false, false]);
  });
});

describe("reload keys", () => {
  it.each([
    [{ key: "F5", ctrlKey: false, metaKey: false }, true],
    [{ key: "r", ctrlKey: true, metaKey: false }, true],
    [{ key: "R", ctrlKey: true, metaKey: false }, true],
    [{ key: "r", ctrlKey: false, metaKey: true }, true],
    [{ key: "r", ctrlKey: false, metaKey: false }, false],
    [{ key: "t", ctrlKey: true, metaKey: false }, false],
  ])("%o is a reload: %s", (e, reload) => expect(isReloadKey(e)).toBe(reload));
});

describe("toasts and the detail panel", () => {
  it("stand beside the open panel on a wide window, never over its footer", async () => {
    const { store, act, screen } = await start({ get_tracks: () => [track("a", { status: "ready" })] });
    await screen.findByRole("row", { name: "a.mp3" });
    act(() => store.getState().toast("info", "Hola"));
    const stack = () => screen.getByText("Hola").closest("[aria-live]")!;
    expect(stack().className).not.toContain("right-[26.25rem]");
    act(() => store.getState().openTrack("a"));
    expect(stack().className).toContain("tab:right-[26.25rem]");
    expect(stack().className).not.toContain("tab:right-5");
  });
});

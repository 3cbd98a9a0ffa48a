import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";

let playSpy: ReturnType<typeof vi.fn>;
let pauseSpy: ReturnType<typeof vi.fn>;

beforeEach(() => {
  let paused = true;
  playSpy = vi.fn(function (this: HTMLMediaElement) {
    paused = false;
    return Promise.resolve();
  });
  pauseSpy = vi.fn(() => {
    paused = true;
  });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(playSpy as never);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(pauseSpy as never);
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockImplementation(() => paused);
});
afterEach(removeFakeShell);

async function freshPlayer() {
  vi.resetModules();
  return (await import("./playerStore")).usePlayerStore;
}

describe("player", () => {
  it("does nothing outside the shell", async () => {
    const player = await freshPlayer();
    await player.getState().toggle("a", "A");
    expect(player.getState().trackId).toBeNull();
    expect(playSpy).not.toHaveBeenCalled();
  });

  it("loads a track through allow_playback, pauses it on a second toggle, and loads another", async () => {
    const shell = installFakeShell({ allow_playback: (a) => `/música/${a.id}.mp3` });
    const player = await freshPlayer();
    await player.getState().toggle("a", "Artista — Título");
    expect(shell.invoke).toHaveBeenCalledWith("allow_playback", { id: "a" });
    expect(shell.fileUrl).toHaveBeenCalledWith("/música/a.mp3");
    expect(player.getState()).toMatchObject({ trackId: "a", label: "Artista — Título", loading: true });
    expect(playSpy).toHaveBeenCalledTimes(1);

    await player.getState().toggle("a", "Artista — Título");
    expect(pauseSpy).toHaveBeenCalledTimes(2); // once before loading, once now
    expect(shell.invoke).toHaveBeenCalledTimes(1);

    await player.getState().toggle("b", "b.mp3");
    expect(pauseSpy).toHaveBeenCalledTimes(3);
    expect(shell.invoke).toHaveBeenLastCalledWith("allow_playback", { id: "b" });
    expect(player.getState().trackId).toBe("b");
  });

  it("holds a failure text and loads the same track again on the next toggle", async () => {
    let fail = true;
    const shell = installFakeShell({
      allow_playback: () => (fail ? Promise.reject("El archivo ya no está en su sitio.") : "/a.mp3"),
    });
    const player = await freshPlayer();
    await player.getState().toggle("a", "a");
    expect(player.getState()).toMatchObject({ error: "El archivo ya no está en su sitio.", loading: false });
    fail = false;
    await player.getState().toggle("a", "a");
    expect(shell.invoke).toHaveBeenCalledTimes(2);
    expect(player.getState().error).toBeNull();
  });

  it("uses the generic text for a failure that is no text, and stop resets everything", async () => {
    installFakeShell({ allow_playback: () => "/a.mp3" });
    playSpy.mockImplementationOnce(() => Promise.reject(new Error("NotSupportedError")));
    const player = await freshPlayer();
    await player.getState().toggle("a", "a");
    expect(player.getState().error).toBe("No se puede reproducir este archivo.");
    player.getState().stop();
    expect(player.getState()).toMatchObject({ trackId: null, error: null, label: "", time: 0 });
  });
});

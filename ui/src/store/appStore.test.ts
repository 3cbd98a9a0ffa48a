import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { track } from "../test/tracks";

async function freshStore() {
  vi.resetModules();
  return (await import("./appStore")).useAppStore;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("tracks", () => {
  it("adds only new ids, keeping the store's copy and place", async () => {
    const store = await freshStore();
    const a = track("a");
    store.getState().addTracks([a, track("b")]);
    store.getState().addTracks([track("c"), { ...a, status: "done" }, track("c")]);
    const ids = store.getState().tracks.map((t) => `${t.id}:${t.status}`);
    expect(ids).toEqual(["a:pending", "b:pending", "c:pending"]);
  });

  it("replaces a track by id where it stands and appends an unknown one", async () => {
    const store = await freshStore();
    store.getState().addTracks([track("a"), track("b")]);
    store.getState().upsertTrack(track("a", { status: "ready" }));
    store.getState().upsertTrack(track("z"));
    expect(store.getState().tracks.map((t) => `${t.id}:${t.status}`)).toEqual(["a:ready", "b:pending", "z:pending"]);
  });

  it("removing the open track closes the panel and drops its selection; others leave it open", async () => {
    const store = await freshStore();
    const s = store.getState();
    s.addTracks([track("a"), track("b"), track("c")]);
    s.setSelected(["a", "b"]);
    s.openTrack("c");
    store.getState().removeTracks(["a"]);
    expect(store.getState().openTrackId).toBe("c");
    expect([...store.getState().selected]).toEqual(["b"]);
    store.getState().removeTracks(["c"]);
    expect(store.getState().openTrackId).toBeNull();
    expect(store.getState().tracks.map((t) => t.id)).toEqual(["b"]);
  });

  it("raises the artwork version from 0", async () => {
    const store = await freshStore();
    store.getState().bumpArtwork("a");
    store.getState().bumpArtwork("a");
    expect(store.getState().artworkVersion).toEqual({ a: 2 });
  });
});

describe("toasts", () => {
  it("keeps errors 7 s and others 4 s, each from its own creation; a dismissed one goes at once", async () => {
    vi.useFakeTimers();
    const store = await freshStore();
    const s = store.getState();
    s.toast("error", "uno");
    vi.advanceTimersByTime(1000);
    s.toast("error", "dos");
    s.toast("info", "tres");
    s.toast("ok", "cuatro");
    const texts = () => store.getState().toasts.map((t) => t.text);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([1, 2, 3, 4]);
    store.getState().dismissToast(4);
    expect(texts()).toEqual(["uno", "dos", "tres"]);
    vi.advanceTimersByTime(3999);
    expect(texts()).toEqual(["uno", "dos", "tres"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual(["uno", "dos"]);
    vi.advanceTimersByTime(2000);
    expect(texts()).toEqual(["dos"]);
    vi.advanceTimersByTime(1000);
    expect(texts()).toEqual([]);
  });
});

describe("settings", () => {
  it.each([
    [null, "dark"],
    ["blue", "dark"],
    ["light", "light"],
    ["system", "system"],
  ])("starts from the stored theme %s as %s", async (stored, theme) => {
    if (stored) localStorage.setItem("velmora.theme", stored);
    const store = await freshStore();
    expect(store.getState().settings.theme).toBe(theme);
    expect(store.getState().settings.naming_pattern).toBe("{artist} - {title}");
  });

  it("loads the settings and stores their theme", async () => {
    installFakeShell({ get_settings: () => ({ theme: "light", naming_pattern: "{title}" }) });
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(store.getState().settings).toEqual({ theme: "light", naming_pattern: "{title}" });
    expect(localStorage.getItem("velmora.theme")).toBe("light");
  });

  it("keeps the defaults and says so when loading fails", async () => {
    installFakeShell({ get_settings: () => Promise.reject("disco lleno") });
    const store = await freshStore();
    const before = store.getState().settings;
    await store.getState().loadSettings();
    expect(store.getState().settings).toBe(before);
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ["error", "No se pudieron cargar los ajustes: disco lleno"],
    ]);
  });

  it("shows a change at once, sends the whole object and takes the answer", async () => {
    let release!: () => void;
    const shell = installFakeShell({
      save_settings: (args) =>
        new Promise((resolve) => {
          release = () => resolve({ ...(args.settings as object), naming_pattern: "{artist} - {title}" });
        }),
    });
    const store = await freshStore();
    const saving = store.getState().saveSettings({ theme: "light", naming_pattern: " " });
    expect(store.getState().settings.theme).toBe("light");
    expect(localStorage.getItem("velmora.theme")).toBe("light");
    const sent = (shell.invoke.mock.calls[0][1] as { settings: Record<string, unknown> }).settings;
    expect(Object.keys(sent)).toHaveLength(17);
    release();
    await saving;
    expect(store.getState().settings.naming_pattern).toBe("{artist} - {title}");
  });

  it("keeps the merged value when the save fails", async () => {
    installFakeShell({ save_settings: () => Promise.reject("permiso denegado") });
    const store = await freshStore();
    await store.getState().saveSettings({ online_consent: true });
    expect(store.getState().settings.online_consent).toBe(true);
    expect(store.getState().toasts[0].text).toBe("No se guardaron los ajustes: permiso denegado");
  });

  it("outside the shell only changes the store", async () => {
    const store = await freshStore();
    await store.getState().setTheme("system");
    expect(store.getState().settings.theme).toBe("system");
    expect(store.getState().toasts).toEqual([]);
  });
});

describe("refresh after saving settings", () => {
  it("takes the tracks from get_tracks once the save has answered, names built from the new pattern", async () => {
    const renamed = [track("a", { proposed_file_name: "T - A.mp3" }), track("b", { proposed_file_name: "U - B.mp3" })];
    const shell = installFakeShell({ save_settings: (a) => a.settings, get_tracks: () => renamed });
    const store = await freshStore();
    store.getState().addTracks([track("a", { proposed_file_name: "A - T.mp3" }), track("b"), track("gone")]);
    store.getState().setSelected(["a", "gone"]);
    store.getState().openTrack("gone");
    await store.getState().saveSettings({ naming_pattern: "{title} - {artist}" });
    expect(shell.invoke.mock.calls.map((c) => c[0])).toEqual(["save_settings", "get_tracks"]);
    expect(store.getState().tracks.map((t) => t.proposed_file_name)).toEqual(["T - A.mp3", "U - B.mp3"]);
    expect([...store.getState().selected]).toEqual(["a"]);
    expect(store.getState().openTrackId).toBeNull();
  });

  it("asks nothing more when the save fails", async () => {
    const shell = installFakeShell({ save_settings: () => Promise.reject("disco lleno"), get_tracks: () => [] });
    const store = await freshStore();
    store.getState().addTracks([track("a")]);
    await store.getState().saveSettings({ naming_pattern: "{title}" });
    expect(shell.invoke.mock.calls.map((c) => c[0])).toEqual(["save_settings"]);
    expect(store.getState().tracks).toHaveLength(1);
  });
});

describe("bursts of job events", () => {
  it("puts a burst of tracks and progress in the store once, in place and by id, and the end takes the pending ones first", async () => {
    vi.resetModules();
    const store = (await import("./appStore")).useAppStore;
    const { jobEvents } = await import("../frame/events");
    store.getState().addTracks([track("a"), track("b")]);
    const frames: ((time: number) => void)[] = [];
    const updates = jobEvents({ frame: (f) => frames.push(f), later: () => {}, idleFor: () => Infinity, now: () => 0 });
    const seen = vi.fn(() => store.getState().tracks.map((t) => `${t.id}:${t.status}`));
    const sets = vi.fn();
    const off = store.subscribe(sets);
    const progress = (done: number) => ({ done, total: 3, current: "", ok: done, failed: 0 });
    updates.add(track("b", { status: "analyzing" }));
    updates.progress("analyzing", progress(1));
    updates.add(track("c", { status: "pending" }));
    updates.add(track("b", { status: "ready" }));
    updates.progress("analyzing", progress(2));
    expect(frames).toHaveLength(1);
    expect(store.getState().tracks).toHaveLength(2);
    expect(store.getState().analyzing).toBeNull();
    frames[0](0);
    expect(sets).toHaveBeenCalledTimes(1);
    expect(seen()).toEqual(["a:pending", "b:ready", "c:pending"]);
    expect(store.getState().analyzing?.done).toBe(2);
    // A later burst finds the tracks where the first left them, the new one too.
    updates.add(track("c", { status: "ready" }));
    updates.add(track("a", { status: "done" }));
    updates.after(seen)(null);
    expect(seen.mock.results.at(-1)?.value).toEqual(["a:done", "b:ready", "c:ready"]);
    expect(sets).toHaveBeenCalledTimes(2);
    // A frame with nothing waiting changes nothing.
    updates.flush();
    expect(sets).toHaveBeenCalledTimes(2);
    off();
  });
});

describe("job events while the user acts", () => {
  it("holds a burst until the user pauses, and never longer than the most", async () => {
    vi.resetModules();
    const store = (await import("./appStore")).useAppStore;
    const { jobEvents, quietMs, longestWaitMs } = await import("../frame/events");
    store.getState().addTracks([track("a")]);
    let now = 0;
    let lastInput = Number.NEGATIVE_INFINITY;
    const frames: ((time: number) => void)[] = [];
    const timers: { at: number; run: () => void }[] = [];
    const updates = jobEvents({
      frame: (f) => frames.push(f),
      later: (f, ms) => timers.push({ at: now + ms, run: f }),
      idleFor: () => now - lastInput,
      now: () => now,
    });
    // Runs whatever is due up to `until`, frames first, as the page would.
    const advance = (until: number) => {
      for (;;) {
        const frame = frames.shift();
        if (frame) {
          frame(now);
          continue;
        }
        timers.sort((x, y) => x.at - y.at);
        if (!timers.length || timers[0].at > until) break;
        const next = timers.shift()!;
        now = next.at;
        next.run();
      }
      now = until;
    };
    const status = () => store.getState().tracks[0].status;

    updates.add(track("a", { status: "analyzing" }));
    advance(50);
    expect(status()).toBe("analyzing");

    lastInput = now;
    updates.add(track("a", { status: "ready" }));
    advance(now + quietMs - 10);
    expect(status()).toBe("analyzing");
    advance(now + 20);
    expect(status()).toBe("ready");

    // Typing on and on: the burst still goes in once the longest wait is up.
    const start = now;
    updates.add(track("a", { status: "failed" }));
    for (let t = start; t < start + 3 * longestWaitMs; t += 50) {
      lastInput = t;
      advance(t);
      if (status() === "failed") break;
    }
    expect(status()).toBe("failed");
    expect(now - start).toBeGreaterThanOrEqual(longestWaitMs - 50);
    expect(now - start).toBeLessThanOrEqual(longestWaitMs + 50);
  });
});

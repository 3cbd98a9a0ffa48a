import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { setScreen } from "../test/setup";

beforeEach(() => localStorage.clear());
afterEach(removeFakeShell);

describe("theme", () => {
  it("follows the system preference while the setting is system, and stops when it changes", async () => {
    localStorage.setItem("velmora.theme", "system");
    setScreen({ prefersLight: true });
    const { renderHook, act, store } = await freshModules();
    const { useThemeSync } = await import("./theme");
    renderHook(() => useThemeSync());
    const theme = () => document.documentElement.getAttribute("data-theme");
    expect(theme()).toBe("light");
    act(() => setScreen({ prefersLight: false }));
    expect(theme()).toBe("dark");
    await act(() => store.getState().setTheme("light"));
    act(() => setScreen({ prefersLight: false }));
    expect(theme()).toBe("light");
  });

  it.each([
    ["a shell that reports the desktop", true, ["light", "dark", "dark"]],
    ["an older shell", false, ["dark", "dark", "dark"]],
  ])("under Sistema follows %s, live", async (_, reports, expected) => {
    localStorage.setItem("velmora.theme", "system");
    setScreen({ prefersLight: false });
    const shell = installFakeShell({ save_settings: (a) => a.settings, get_tracks: () => [] });
    if (reports) Object.assign(shell, { desktopColorScheme: async () => "light" });
    const { renderHook, act, store, waitFor } = await freshModules();
    const { useThemeSync } = await import("./theme");
    renderHook(() => useThemeSync());
    const theme = () => document.documentElement.getAttribute("data-theme");
    const seen: (string | null)[] = [];
    await waitFor(() => expect(theme()).toBe(expected[0]));
    seen.push(theme());
    act(() => shell.emit("desktop-color-scheme", { scheme: "dark" }));
    seen.push(theme());
    await act(() => store.getState().setTheme("dark"));
    act(() => shell.emit("desktop-color-scheme", { scheme: "light" }));
    seen.push(theme());
    expect(seen).toEqual(expected);
  });
});

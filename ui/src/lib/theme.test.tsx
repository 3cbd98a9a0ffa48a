import { beforeEach, describe, expect, it } from "vitest";
import { freshModules } from "../test/render";
import { setScreen } from "../test/setup";

beforeEach(() => localStorage.clear());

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
});

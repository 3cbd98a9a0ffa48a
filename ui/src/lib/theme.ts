import { useEffect, useSyncExternalStore } from "react";
import { useAppStore } from "../store/appStore";
import { desktopColorScheme, hasDesktopColorScheme, listenEvent, type ColorScheme } from "./bridge";
import type { Theme } from "./types";

const lightQuery = "(prefers-color-scheme: light)";

// Inside the shell the engine's own preference is the dark window frame's, not the desktop's:
// the shell reports the desktop's scheme, and "Sistema" follows that when it is known.
let desktopScheme: ColorScheme | null = null;
const watchers = new Set<() => void>();

function setDesktopScheme(scheme: unknown): void {
  if (scheme !== "dark" && scheme !== "light") return;
  desktopScheme = scheme;
  for (const w of [...watchers]) w();
}

function watchSystem(onChange: () => void): () => void {
  watchers.add(onChange);
  let mq: MediaQueryList | null = null;
  try {
    mq = window.matchMedia(lightQuery);
    mq.addEventListener("change", onChange);
  } catch {
    mq = null;
  }
  return () => {
    watchers.delete(onChange);
    mq?.removeEventListener("change", onChange);
  };
}

export function systemPrefersLight(): boolean {
  if (desktopScheme) return desktopScheme === "light";
  try {
    return window.matchMedia(lightQuery).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(theme: Theme): "dark" | "light" {
  if (theme === "system") return systemPrefersLight() ? "light" : "dark";
  return theme === "light" ? "light" : "dark";
}

/** The theme as drawn, redrawn when the system's scheme changes under "Sistema". */
export function useResolvedTheme(): "dark" | "light" {
  const theme = useAppStore((s) => s.settings.theme);
  return useSyncExternalStore(watchSystem, () => resolveTheme(theme));
}

/** Asks the shell for the desktop's scheme and follows its changes, for as long as the page lives. */
function useDesktopScheme(): void {
  useEffect(() => {
    if (!hasDesktopColorScheme()) return;
    let off: (() => void) | null = null;
    let gone = false;
    void listenEvent<{ scheme?: unknown }>("desktop-color-scheme", (p) => setDesktopScheme(p?.scheme)).then((end) => {
      if (gone) end();
      else off = end;
    });
    desktopColorScheme().then(setDesktopScheme, () => {});
    return () => {
      gone = true;
      off?.();
    };
  }, []);
}

/** Keeps the root's data-theme equal to the setting, following the system while it is "system". */
export function useThemeSync(): void {
  useDesktopScheme();
  const resolved = useResolvedTheme();
  useEffect(() => document.documentElement.setAttribute("data-theme", resolved), [resolved]);
}

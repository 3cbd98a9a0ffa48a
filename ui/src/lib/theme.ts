import { useEffect } from "react";
import { useAppStore } from "../store/appStore";
import type { Theme } from "./types";

const lightQuery = "(prefers-color-scheme: light)";

export function systemPrefersLight(): boolean {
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

/** Keeps the root's data-theme equal to the setting, following the system while it is "system". */
export function useThemeSync(): void {
  const theme = useAppStore((s) => s.settings.theme);
  useEffect(() => {
    const apply = () => document.documentElement.setAttribute("data-theme", resolveTheme(theme));
    apply();
    if (theme !== "system") return;
    let mq: MediaQueryList;
    try {
      mq = window.matchMedia(lightQuery);
    } catch {
      return;
    }
    mq.addEventListener("change", apply);
    return () => mq.removeEventListener("change", apply);
  }, [theme]);
}

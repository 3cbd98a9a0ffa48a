import type { Settings, Theme } from "./types";

export const defaultSettings: Settings = {
  theme: "dark",
  output_mode: "copy",
  output_dir: null,
  naming_pattern: "{artist} - {title}",
  scan_subfolders: true,
  fetch_artwork: true,
  id3_version: "v23",
  default_genre: "",
  title_case: true,
  auto_select_high: true,
  backup_originals: true,
  backup_dir: null,
  acoustid_key: "",
  use_musicbrainz: true,
  use_acoustid: true,
  use_coverart: true,
  online_consent: false,
};

export const themeKey = "velmora.theme";
export const columnsKey = "velmora.columns";

// Storage may be switched off or full; the page works the same without it.
export function storageGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* ignored */
  }
}

export function readStoredTheme(): Theme {
  const t = storageGet(themeKey);
  return t === "dark" || t === "light" || t === "system" ? t : "dark";
}

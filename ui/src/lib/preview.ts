import type { LibraryEntry } from "./types";

// The sample module is fetched only when the browser preview first needs it.
export const loadPreview = () => import("../preview/sample");

// Test-only switches of the browser preview (never read inside the desktop app), for measuring
// the page at scale: ?sample=N loads N sample tracks, &analysis=1 runs a stand-in analysis over
// them, ?library=N gives the library N rows.
export function previewSwitch(name: "sample" | "analysis" | "library"): number {
  try {
    const n = Number(new URLSearchParams(window.location.search).get(name));
    return Number.isFinite(n) && n > 0 ? Math.min(Math.floor(n), 200_000) : 0;
  } catch {
    return 0;
  }
}

export async function previewLibrary(): Promise<LibraryEntry[]> {
  const n = previewSwitch("library");
  return n ? (await loadPreview()).manyLibraryEntries(n) : [];
}

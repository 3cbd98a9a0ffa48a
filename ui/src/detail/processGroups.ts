import type { TrackInfo } from "../lib/types";

const named = (t: TrackInfo) => Boolean(t.proposed.artist?.trim() && t.proposed.title?.trim());
const manual = (t: TrackInfo) => t.sources.includes("manual");

export interface ProcessGroups {
  trusted: number;
  low: string[];
  missing: number;
  medium: number;
  duplicates: number;
}

export function processGroups(tracks: TrackInfo[]): ProcessGroups {
  const g: ProcessGroups = { trusted: 0, low: [], missing: 0, medium: 0, duplicates: 0 };
  for (const t of tracks) {
    if (t.duplicate_group) g.duplicates++;
    if (!named(t)) {
      g.missing++;
      continue;
    }
    if (t.confidence === "high" || t.confidence === "medium" || manual(t)) g.trusted++;
    else g.low.push(t.id);
    if (t.confidence === "medium" && !manual(t)) g.medium++;
  }
  return g;
}

export const toProcess = (g: ProcessGroups, confirmLow: boolean) => g.trusted + (confirmLow ? g.low.length : 0);

import { columnsKey, storageGet, storageSet } from "../lib/settings";

export type ColumnId = "file" | "artist" | "title" | "genre" | "year" | "bpm" | "key" | "confidence" | "status";

export const columns: { id: ColumnId; label: string; width: number; sortable: boolean }[] = [
  { id: "file", label: "Archivo original", width: 240, sortable: true },
  { id: "artist", label: "Artista", width: 150, sortable: true },
  { id: "title", label: "Título", width: 180, sortable: true },
  { id: "genre", label: "Género", width: 120, sortable: true },
  { id: "year", label: "Año", width: 58, sortable: true },
  { id: "bpm", label: "BPM", width: 62, sortable: true },
  { id: "key", label: "Tono", width: 84, sortable: true },
  { id: "confidence", label: "Confianza", width: 130, sortable: true },
  { id: "status", label: "Estado", width: 110, sortable: false },
];

export type Widths = Record<ColumnId, number>;
export const minColumnWidth = 50;
export const defaultWidths = Object.fromEntries(columns.map((c) => [c.id, c.width])) as Widths;
const dropOrder: ColumnId[] = ["year", "genre", "status", "confidence", "key", "bpm"];
const flexible = new Set<ColumnId>(["file", "artist", "title"]);

export function readWidths(): Widths {
  const out = { ...defaultWidths };
  try {
    const stored = JSON.parse(storageGet(columnsKey) ?? "{}");
    if (stored && typeof stored === "object") {
      for (const c of columns) {
        const w = stored[c.id];
        if (typeof w === "number" && Number.isFinite(w)) out[c.id] = Math.max(minColumnWidth, w);
      }
    }
  } catch {
    /* unreadable: defaults */
  }
  return out;
}

export function writeWidths(widths: Widths): void {
  storageSet(columnsKey, JSON.stringify(widths));
}

function need(kept: ColumnId[], widths: Widths, factor: number): number {
  let sum = 120 + (kept.length + 2) * 12;
  for (const id of kept) sum += flexible.has(id) ? Math.max(minColumnWidth, widths[id] * factor) : widths[id];
  return sum;
}

const rem = (px: number) => `${px / 16}rem`;

/** Which columns show in `available` pixels (at 16 px to the rem; 0 = not measured yet) and the grid template. */
export function columnLayout(widths: Widths, available: number): { visible: ColumnId[]; fits: boolean; template: string } {
  let kept = columns.map((c) => c.id);
  for (const id of dropOrder) {
    if (available === 0 || need(kept, widths, 0.6) <= available) break;
    kept = kept.filter((k) => k !== id);
  }
  const fits = available === 0 || need(kept, widths, 1) <= available;
  const tracks = kept.map((id) =>
    fits || !flexible.has(id) ? rem(widths[id]) : `minmax(${rem(minColumnWidth)}, ${widths[id]}fr)`,
  );
  const template = [rem(28), rem(40), ...tracks, fits ? `minmax(${rem(20)}, 1fr)` : rem(20)].join(" ");
  return { visible: kept, fits, template };
}

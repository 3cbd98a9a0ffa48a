import type { HistoryEntry, LibraryEntry } from "../lib/types";

export type LibrarySort = "date" | "artist" | "title" | "genre";
export const librarySorts: { key: LibrarySort; label: string }[] = [
  { key: "date", label: "Más recientes" },
  { key: "artist", label: "Artista" },
  { key: "title", label: "Título" },
  { key: "genre", label: "Género" },
];

const byCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const collator = new Intl.Collator();

export function distinct(entries: LibraryEntry[], field: "genre" | "artist"): string[] {
  return [...new Set(entries.map((e) => e[field]).filter((v): v is string => Boolean(v)))].sort(byCode);
}

export function shownEntries(
  entries: LibraryEntry[],
  o: { search: string; genre: string; artist: string; sort: LibrarySort },
): LibraryEntry[] {
  const q = o.search.trim().toLowerCase();
  const kept = entries.filter(
    (e) =>
      (!o.genre || e.genre === o.genre) &&
      (!o.artist || e.artist === o.artist) &&
      (!q || [e.artist, e.title, e.album, e.file_name].some((v) => v != null && v.toLowerCase().includes(q))),
  );
  if (o.sort === "date") return kept.sort((a, b) => byCode(b.processed_at, a.processed_at));
  const field = o.sort;
  const value = (e: LibraryEntry) => (e[field] != null ? e[field]!.toLowerCase() : "\uffff");
  return kept.sort((a, b) => collator.compare(value(a), value(b)));
}

/** Entries grouped by run, groups in the order their first entry appears. */
export function groupByBatch(entries: HistoryEntry[]): HistoryEntry[][] {
  const groups = new Map<string, HistoryEntry[]>();
  for (const e of entries) {
    const g = groups.get(e.batch_id);
    if (g) g.push(e);
    else groups.set(e.batch_id, [e]);
  }
  return [...groups.values()];
}

export function undoText(e: HistoryEntry): string {
  if (e.mode === "copy") return `Se borrará la copia «${e.new_name}» que creó Velmora. El original sigue intacto.`;
  if (e.backup_path)
    return `Se restaurará «${e.original_name}» desde la copia de seguridad, con sus etiquetas originales.`;
  return `Se devolverá el nombre «${e.original_name}». No había copia de seguridad, así que las etiquetas nuevas se quedan.`;
}

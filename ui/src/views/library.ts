import { searchTexts } from "../lib/searchTexts";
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

export interface LibraryChoices {
  genres: string[];
  artists: string[];
  /** How many entries' files are missing. */
  missing: number;
}

/** The two selects' choices and the missing count, in one pass over what may be 50,000 entries. */
export function libraryChoices(entries: LibraryEntry[]): LibraryChoices {
  const genres = new Set<string>();
  const artists = new Set<string>();
  let missing = 0;
  for (const e of entries) {
    if (e.genre) genres.add(e.genre);
    if (e.artist) artists.add(e.artist);
    if (!e.exists) missing++;
  }
  return { genres: [...genres].sort(byCode), artists: [...artists].sort(byCode), missing };
}

export function distinct(entries: LibraryEntry[], field: "genre" | "artist"): string[] {
  return libraryChoices(entries)[field === "genre" ? "genres" : "artists"];
}

export const entrySearch = searchTexts<LibraryEntry>((e) => [e.artist, e.title, e.album, e.file_name]);

/** The entries in the chosen order; sorting does not depend on the filters, so it is done once per order. */
export function sortedEntries(entries: LibraryEntry[], sort: LibrarySort): LibraryEntry[] {
  if (sort === "date") {
    // get_library answers newest first: then one pass instead of sorting tens of thousands of rows.
    const newest = (a: LibraryEntry, b: LibraryEntry) => byCode(b.processed_at, a.processed_at);
    let inOrder = true;
    for (let i = 1; inOrder && i < entries.length; i++) inOrder = newest(entries[i - 1], entries[i]) <= 0;
    return inOrder ? entries : entries.slice().sort(newest);
  }
  const out = entries.slice();
  const value = (e: LibraryEntry) => (e[sort] != null ? e[sort]!.toLowerCase() : "\uffff");
  const keyed = out.map((e) => ({ e, v: value(e) }));
  keyed.sort((a, b) => collator.compare(a.v, b.v));
  return keyed.map((k) => k.e);
}

/** The sorted entries that pass the search and the two filters, order kept. */
export function filterEntries(sorted: LibraryEntry[], o: { search: string; genre: string; artist: string }): LibraryEntry[] {
  const q = o.search.trim().toLowerCase();
  if (!q && !o.genre && !o.artist) return sorted;
  return entrySearch.search(sorted, q, (e) => (!o.genre || e.genre === o.genre) && (!o.artist || e.artist === o.artist));
}

export function shownEntries(
  entries: LibraryEntry[],
  o: { search: string; genre: string; artist: string; sort: LibrarySort },
): LibraryEntry[] {
  return filterEntries(sortedEntries(entries, o.sort), o);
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

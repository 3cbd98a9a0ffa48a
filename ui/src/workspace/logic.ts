import { camelotOf, keyMode, keySortValue } from "../lib/keys";
import { inSlices, searchTexts } from "../lib/searchTexts";
import { sortedFrom } from "../lib/trackPlaces";
import type { TrackInfo } from "../lib/types";

export type TabId = "all" | "high" | "review" | "unidentified" | "duplicates" | "done";
export type SortKey = "minor" | "major" | "file" | "artist" | "title" | "genre" | "year" | "bpm" | "key" | "confidence";
export interface Sort {
  key: SortKey;
  dir: 1 | -1;
}
export interface Filters {
  genre: string;
  key: string;
  bpmMin: string;
  bpmMax: string;
}
export const noFilters: Filters = { genre: "", key: "", bpmMin: "", bpmMax: "" };
export const filtersActive = (f: Filters) => Boolean(f.genre || f.key || f.bpmMin || f.bpmMax);

export interface Counters {
  total: number;
  done: number;
  failed: number;
  duplicates: number;
  high: number;
  review: number;
  unidentified: number;
}

export function countTracks(tracks: TrackInfo[]): Counters {
  const c: Counters = { total: tracks.length, done: 0, failed: 0, duplicates: 0, high: 0, review: 0, unidentified: 0 };
  for (const t of tracks) {
    if (t.status === "done") c.done++;
    if (t.status === "failed") c.failed++;
    if (t.duplicate_group) c.duplicates++;
    if (t.status === "done") continue;
    if (t.confidence === "high") c.high++;
    else if (t.confidence === "medium") c.review++;
    else if (t.confidence === "low") c.unidentified++;
  }
  return c;
}

export const tabs: { id: TabId; label: string; counter: keyof Counters }[] = [
  { id: "all", label: "Todas", counter: "total" },
  { id: "high", label: "Confirmadas", counter: "high" },
  { id: "review", label: "Probables", counter: "review" },
  { id: "unidentified", label: "No identificadas", counter: "unidentified" },
  { id: "duplicates", label: "Duplicados", counter: "duplicates" },
  { id: "done", label: "Procesadas", counter: "done" },
];

export function matchesTab(t: TrackInfo, tab: TabId): boolean {
  const open = t.status !== "done";
  switch (tab) {
    case "all":
      return true;
    case "high":
      return open && t.confidence === "high";
    case "review":
      return open && t.confidence === "medium";
    case "unidentified":
      return open && (t.confidence === "low" || t.confidence === "none");
    case "duplicates":
      return Boolean(t.duplicate_group);
    case "done":
      return !open;
  }
}

export const trackSearch = searchTexts<TrackInfo>((t) => [t.file_name, t.proposed.artist, t.proposed.title, t.proposed.genre, t.proposed.album]);

/** A decimal number from the start of the text ("120,5 bpm" reads 120.5), or null. */
function leadingNumber(text: string): number | null {
  const m = /^\s*[+-]?(\d+\.?\d*|\.\d+)/.exec(text.replace(",", "."));
  return m ? Number(m[0]) : null;
}

export function bpmOf(t: TrackInfo): number | null {
  if (!t.proposed.bpm) return null;
  const n = leadingNumber(t.proposed.bpm);
  return n !== null && Number.isFinite(n) && n > 0 ? n : null;
}

export function matchesFilters(t: TrackInfo, f: Filters): boolean {
  if (f.genre && (t.proposed.genre ?? "").trim().toLowerCase() !== f.genre.toLowerCase()) return false;
  if (f.key && camelotOf(t.proposed.key) !== f.key) return false;
  const lo = f.bpmMin.trim() ? leadingNumber(f.bpmMin) : null;
  const hi = f.bpmMax.trim() ? leadingNumber(f.bpmMax) : null;
  if (lo !== null || hi !== null) {
    const bpm = bpmOf(t);
    if (bpm === null) return false;
    if (lo !== null && bpm < lo) return false;
    if (hi !== null && bpm > hi) return false;
  }
  return true;
}

export const sortKeys: { key: SortKey; label: string }[] = [
  { key: "minor", label: "Escala menor" },
  { key: "major", label: "Escala mayor" },
  { key: "file", label: "Archivo" },
  { key: "artist", label: "Artista" },
  { key: "title", label: "Título" },
  { key: "genre", label: "Género" },
  { key: "year", label: "Año" },
  { key: "bpm", label: "BPM" },
  { key: "key", label: "Tono (rueda Camelot)" },
  { key: "confidence", label: "Confianza" },
];

const last = "\uffff";
const confidenceRank = { high: 3, medium: 2, low: 1, none: 0 };

function scaleValue(key: string | null, first: "menor" | "mayor"): number | null {
  const v = keySortValue(key);
  const mode = keyMode(key);
  if (v === null || mode === null) return null;
  return v + (mode === first ? 0 : 100);
}

export function sortValue(t: TrackInfo, key: SortKey): string | number | null {
  const p = t.proposed;
  switch (key) {
    case "minor":
      return scaleValue(p.key, "menor");
    case "major":
      return scaleValue(p.key, "mayor");
    case "file":
      return t.file_name.toLowerCase();
    case "artist":
    case "title":
    case "genre":
      return p[key] != null ? p[key]!.toLowerCase() : last;
    case "year": {
      const m = /^\d+/.exec(p.year ?? "");
      return m ? parseInt(m[0], 10) : null;
    }
    case "bpm":
      return bpmOf(t);
    case "key":
      return keySortValue(p.key);
    case "confidence":
      return confidenceRank[t.confidence];
  }
}

type Value = string | number | null;

// Sort values per key and track object: a track replaced by an event is a new object and is read again.
const sortValues = new Map<SortKey, WeakMap<TrackInfo, Value>>();
function cachedSortValue(values: WeakMap<TrackInfo, Value>, t: TrackInfo, key: SortKey) {
  let v = values.get(t);
  if (v === undefined) values.set(t, (v = sortValue(t, key)));
  return v;
}

function compareBy(v: Value[], dir: 1 | -1) {
  // Equal values keep the session's order, so the order is total and a merge gives what a sort gives.
  return (a: number, b: number) => {
    const x = v[a];
    const y = v[b];
    if (x === null || y === null) return x === y ? a - b : x === null ? 1 : -1;
    return (x < y ? -1 : x > y ? 1 : 0) * dir || a - b;
  };
}

interface SortedList {
  tracks: TrackInfo[];
  values: Value[];
  order: number[]; // indexes into `tracks`
  out: TrackInfo[];
}

function sortFully(tracks: TrackInfo[], sort: Sort, values: WeakMap<TrackInfo, Value>): SortedList {
  const v = tracks.map((t) => cachedSortValue(values, t, sort.key));
  const order = tracks.map((_, i) => i);
  order.sort(compareBy(v, sort.dir));
  return { tracks, values: v, order, out: order.map((i) => tracks[i]) };
}

/**
 * The list after a few of its tracks were replaced (an analysis updating rows): the others keep
 * their places and the replaced ones are merged back in, instead of sorting 10,000 rows a frame.
 * Null when the list changed otherwise.
 */
function resort(before: SortedList, tracks: TrackInfo[], sort: Sort, values: WeakMap<TrackInfo, Value>): SortedList | null {
  if (before.tracks.length !== tracks.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < tracks.length; i++) {
    if (tracks[i] === before.tracks[i]) continue;
    if (tracks[i].id !== before.tracks[i].id || changed.length * 16 > tracks.length) return null;
    changed.push(i);
  }
  const v = before.values.slice();
  const moved = new Set<number>();
  for (const i of changed) {
    const next = cachedSortValue(values, tracks[i], sort.key);
    if (next !== v[i]) {
      v[i] = next;
      moved.add(i);
    }
  }
  const cmp = compareBy(v, sort.dir);
  let order = before.order;
  if (moved.size) {
    const kept = order.filter((i) => !moved.has(i));
    const back = [...moved].sort(cmp);
    order = [];
    let k = 0;
    for (const i of back) {
      while (k < kept.length && cmp(kept[k], i) < 0) order.push(kept[k++]);
      order.push(i);
    }
    while (k < kept.length) order.push(kept[k++]);
  }
  return { tracks, values: v, order, out: order.map((i) => tracks[i]) };
}

/**
 * The same list in the other direction, in one pass: equal values stand together in session
 * order whatever the direction, so the runs of equal values change places and none goes inside
 * out; the tracks without a value stay last.
 */
function flipped(sorted: SortedList): SortedList {
  const { tracks, values: v, order } = sorted;
  let valued = order.length;
  while (valued > 0 && v[order[valued - 1]] === null) valued--;
  const out: number[] = [];
  let end = valued;
  while (end > 0) {
    let start = end - 1;
    while (start > 0 && v[order[start - 1]] === v[order[end - 1]]) start--;
    for (let k = start; k < end; k++) out.push(order[k]);
    end = start;
  }
  for (let k = valued; k < order.length; k++) out.push(order[k]);
  return { tracks, values: v, order: out, out: out.map((i) => tracks[i]) };
}

function valuesOf(key: SortKey): WeakMap<TrackInfo, Value> {
  let values = sortValues.get(key);
  if (!values) sortValues.set(key, (values = new WeakMap()));
  return values;
}

// The last list sorted by each order, for a resort after a few tracks change.
const lastSorted = new Map<string, SortedList>();
const orderKey = (sort: Sort) => `${sort.key}:${sort.dir}`;

function sortUncached(tracks: TrackInfo[], sort: Sort, key: string): TrackInfo[] {
  const values = valuesOf(sort.key);
  const before = lastSorted.get(key);
  const other = lastSorted.get(orderKey({ key: sort.key, dir: sort.dir === 1 ? -1 : 1 }));
  const sorted =
    (other && other.tracks === tracks ? flipped(other) : null) ??
    (before && resort(before, tracks, sort, values)) ??
    sortFully(tracks, sort, values);
  lastSorted.set(key, sorted);
  return sorted.out;
}

// The last list whose every track got its sort values.
let prepared: TrackInfo[] | null = null;

/**
 * Works out every track's sort value for every key in short slices, so that the first sort by a
 * column after the list changed only compares. After a burst of job events only the tracks it
 * replaced are read, not the 10,000 others again.
 */
export function prepareSortValues(tracks: TrackInfo[]): () => void {
  const maps = sortKeys.map((k) => [k.key, valuesOf(k.key)] as const);
  const before = prepared;
  const todo: TrackInfo[] = [];
  if (before && before.length === tracks.length) {
    for (let i = 0; i < tracks.length; i++) if (tracks[i] !== before[i]) todo.push(tracks[i]);
  } else todo.push(...tracks);
  if (!todo.length) prepared = tracks;
  return inSlices(todo.length, (i) => {
    for (const [key, values] of maps) cachedSortValue(values, todo[i], key);
    if (i === todo.length - 1) prepared = tracks;
  });
}

// The same list sorted the same way again (a header clicked back, a filter changed) is answered at once.
const sortedLists = new WeakMap<TrackInfo[], Map<string, TrackInfo[]>>();

export function sortTracks(tracks: TrackInfo[], sort: Sort): TrackInfo[] {
  let byOrder = sortedLists.get(tracks);
  if (!byOrder) sortedLists.set(tracks, (byOrder = new Map()));
  const key = orderKey(sort);
  let out = byOrder.get(key);
  if (!out) {
    byOrder.set(key, (out = sortUncached(tracks, sort, key)));
    sortedFrom(out, tracks);
  }
  return out;
}

/** The tracks of a tab that pass the filters and the search; order kept, so sorting can be done once before. */
export function filterTracks(sorted: TrackInfo[], o: { tab: TabId; filters: Filters; search: string }): TrackInfo[] {
  const active = filtersActive(o.filters);
  const q = o.search.trim().toLowerCase();
  if (o.tab === "all" && !active && !q) return sorted;
  return trackSearch.search(sorted, q, (t) => matchesTab(t, o.tab) && (!active || matchesFilters(t, o.filters)));
}

export function visibleTracks(
  tracks: TrackInfo[],
  o: { tab: TabId; filters: Filters; search: string; sort: Sort },
): TrackInfo[] {
  return filterTracks(sortTracks(tracks, o.sort), o);
}

const spanish = new Intl.Collator("es");

// The last list's choices. Each batch of an analysis job makes the list again with a few tracks
// replaced; the choices stay the same array unless a track in some place has another genre.
let lastGenres: { tracks: TrackInfo[]; out: string[] } | null = null;

const genreAt = (t: TrackInfo) => (t.proposed.genre ?? "").trim();

export function genreChoices(tracks: TrackInfo[]): string[] {
  const before = lastGenres;
  if (before && before.tracks.length === tracks.length) {
    let same = true;
    for (let i = 0; same && i < tracks.length; i++) {
      if (tracks[i] !== before.tracks[i] && genreAt(tracks[i]) !== genreAt(before.tracks[i])) same = false;
    }
    if (same) {
      lastGenres = { tracks, out: before.out };
      return before.out;
    }
  }
  const out = choicesOf(tracks);
  lastGenres = { tracks, out };
  return out;
}

function choicesOf(tracks: TrackInfo[]): string[] {
  const seen = new Map<string, string>();
  for (const t of tracks) {
    const g = genreAt(t);
    if (g && !seen.has(g.toLowerCase())) seen.set(g.toLowerCase(), g);
  }
  return [...seen.values()].sort(spanish.compare);
}

/** The sort after a choice: a new key starts ascending (confidence descending); the same key flips. */
export function chooseSort(current: Sort, key: SortKey, fromHeader: boolean): Sort {
  if (fromHeader && current.key === key) return { key, dir: current.dir === 1 ? -1 : 1 };
  return { key, dir: key === "confidence" ? -1 : 1 };
}

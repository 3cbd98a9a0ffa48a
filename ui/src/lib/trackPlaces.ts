import type { TrackInfo } from "./types";

// Where each id sits in a list. A burst of job events replaces tracks in place, so the list it
// makes keeps the map: no map of 10,000 ids is built again for every frame of a job.
const places = new WeakMap<TrackInfo[], Map<string, number>>();
// A sorted copy holds the same ids as the list it was sorted from, so it can ask that list's map.
const sources = new WeakMap<TrackInfo[], TrackInfo[]>();

/** Where each id sits in `tracks`, worked out once per list. */
export function placesOf(tracks: TrackInfo[]): Map<string, number> {
  let at = places.get(tracks);
  if (!at) places.set(tracks, (at = new Map(tracks.map((t, i) => [t.id, i]))));
  return at;
}

/** Gives `list` the map of `tracks`, whose places it keeps (a burst replaced tracks in place). */
export function keepPlaces(list: TrackInfo[], at: Map<string, number>): void {
  places.set(list, at);
}

export function forgetPlaces(list: TrackInfo[]): void {
  places.delete(list);
}

/** Records that `sorted` holds exactly the ids of `from`, in another order. */
export function sortedFrom(sorted: TrackInfo[], from: TrackInfo[]): void {
  sources.set(sorted, sources.get(from) ?? from);
}

// A map can be shared with a later list that grew, so an id is taken only where it really sits.
function placeIn(tracks: TrackInfo[], at: Map<string, number>, id: string): number | undefined {
  const i = at.get(id);
  return i !== undefined && tracks[i]?.id === id ? i : undefined;
}

/**
 * The tracks of `tracks` whose id is in `ids`, in the list's order. A few ids are looked up rather
 * than every track tested: a tick then costs what the selection holds, not 10,000 lookups.
 */
export function tracksIn(tracks: TrackInfo[], ids: ReadonlySet<string>): TrackInfo[] {
  if (!ids.size) return [];
  if (ids.size * 8 > tracks.length) return tracks.filter((t) => ids.has(t.id));
  const at = placesOf(tracks);
  const found: number[] = [];
  for (const id of ids) {
    const i = placeIn(tracks, at, id);
    if (i !== undefined) found.push(i);
  }
  return found.sort((a, b) => a - b).map((i) => tracks[i]);
}

/**
 * How many of `ids` the list holds. A sorted copy asks the list it came from; another list that
 * has no map yet is passed over once rather than given one (each keystroke makes a new list).
 */
export function countIn(tracks: TrackInfo[], ids: ReadonlySet<string>): number {
  if (!ids.size) return 0;
  const from = sources.get(tracks) ?? (places.has(tracks) ? tracks : null);
  let n = 0;
  if (!from || ids.size * 8 > tracks.length) {
    for (const t of tracks) if (ids.has(t.id)) n++;
    return n;
  }
  const at = placesOf(from);
  for (const id of ids) if (placeIn(from, at, id) !== undefined) n++;
  return n;
}

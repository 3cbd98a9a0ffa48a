import { describe, expect, it, vi } from "vitest";
import { track } from "../test/tracks";
import type { TrackInfo } from "../lib/types";
import {
  chooseSort,
  countTracks,
  filterTracks,
  genreChoices,
  matchesFilters,
  noFilters,
  prepareSortValues,
  sortKeys,
  sortTracks,
  sortValue,
  tabs,
  visibleTracks,
  type Sort,
} from "./logic";

const ids = (list: { id: string }[]) => list.map((t) => t.id);

describe("counters and tabs", () => {
  it("leaves processed tracks out of the confidence counters", () => {
    const list = [
      ...[1, 2, 3].map((i) => track(`d${i}`, { status: "done", confidence: "high" })),
      ...[1, 2].map((i) => track(`h${i}`, { status: "ready", confidence: "high" })),
      track("m", { status: "ready", confidence: "medium" }),
      track("l", { status: "ready", confidence: "low" }),
      track("n1", { confidence: "none", duplicate_group: "g" }),
      track("f", { status: "failed", confidence: "none", duplicate_group: "g" }),
    ];
    expect(countTracks(list)).toEqual({ total: 9, done: 3, failed: 1, duplicates: 2, high: 2, review: 1, unidentified: 1 });
    const all = { filters: noFilters, search: "", sort: { key: "file" as const, dir: 1 as const } };
    expect(ids(visibleTracks(list, { ...all, tab: "high" }))).toEqual(["h1", "h2"]);
    expect(ids(visibleTracks(list, { ...all, tab: "done" }))).toEqual(["d1", "d2", "d3"]);
    expect(ids(visibleTracks(list, { ...all, tab: "unidentified" }))).toEqual(["f", "l", "n1"]);
    expect(tabs.map((t) => t.counter)).toEqual(["total", "high", "review", "unidentified", "duplicates", "done"]);
  });
});

describe("sorting", () => {
  const list = [
    track("a", {}, { artist: "Zoe", bpm: "128", key: "C" }),
    track("b", {}, { artist: null, bpm: null, key: "Am" }),
    track("c", {}, { artist: "ana", bpm: "90,5", key: "Dm" }),
    track("d", {}, { artist: "Bea", bpm: "x", key: "nada" }),
  ];

  it("puts a missing artist last ascending and first descending", () => {
    expect(ids(sortTracks(list, { key: "artist", dir: 1 }))).toEqual(["c", "d", "a", "b"]);
    expect(ids(sortTracks(list, { key: "artist", dir: -1 }))).toEqual(["b", "a", "d", "c"]);
  });

  it("puts tracks without a BPM last in both directions", () => {
    expect(ids(sortTracks(list, { key: "bpm", dir: 1 }))).toEqual(["c", "a", "b", "d"]);
    expect(ids(sortTracks(list, { key: "bpm", dir: -1 }))).toEqual(["a", "c", "b", "d"]);
  });

  it("lists minor keys in Camelot order, then major keys, then unreadable ones", () => {
    // Dm is 7A, Am 8A, C 8B.
    expect(ids(sortTracks(list, { key: "minor", dir: 1 }))).toEqual(["c", "b", "a", "d"]);
    expect(ids(sortTracks(list, { key: "major", dir: 1 }))).toEqual(["a", "c", "b", "d"]);
  });

  // The rule in its plainest form: no value last either way, equal values in session order.
  const plainSort = (list: TrackInfo[], sort: Sort) =>
    list
      .map((t, i) => ({ id: t.id, i, v: sortValue(t, sort.key) }))
      .sort((a, b) => {
        if (a.v === null || b.v === null) return a.v === b.v ? a.i - b.i : a.v === null ? 1 : -1;
        return (a.v < b.v ? -1 : a.v > b.v ? 1 : 0) * sort.dir || a.i - b.i;
      })
      .map((x) => x.id);

  it("gives the same order after an analysis replaces a few tracks as a sort from scratch", () => {
    // A small generator, so a failing order can be seen again.
    let seed = 7;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const artists = [null, "ana", "Bea", "zoe", "Ñu", "bea"];
    const made = (id: string) =>
      track(id, { confidence: (["high", "medium", "low", "none"] as const)[next(4)] }, {
        artist: artists[next(artists.length)],
        bpm: next(3) ? String(80 + next(5)) : null,
      });
    let list = Array.from({ length: 300 }, (_, i) => made(`t${i}`));
    const orders = [
      { key: "artist", dir: 1 },
      { key: "bpm", dir: -1 },
      { key: "confidence", dir: -1 },
    ] as const;
    for (const sort of orders) sortTracks(list, sort);
    for (let round = 0; round < 40; round++) {
      list = list.slice();
      for (let k = 1 + next(6); k > 0; k--) {
        const i = next(list.length);
        list[i] = made(`t${i}`);
      }
      for (const sort of orders) {
        expect(ids(sortTracks(list, sort))).toEqual(plainSort(list, sort));
      }
    }
    const fewer = list.slice(1);
    expect(ids(sortTracks(fewer, orders[0]))).toEqual(plainSort(fewer, orders[0]));
  });

  it("gives a fresh sort's order by every key both ways, after an edit, a new track and a renaming save", () => {
    let seed = 11;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const pick = <T,>(xs: readonly T[]) => xs[next(xs.length)];
    const made = (id: string) =>
      track(id, { confidence: pick(["high", "medium", "low", "none"] as const), file_name: `${pick(["b", "A", "c", "á"])}${next(3)}.mp3` }, {
        artist: pick([null, "ana", "Bea", "bea", "Ñu"]),
        title: pick([null, "Uno", "uno", "Dos"]),
        genre: pick([null, "Pop", "pop", " Funk"]),
        year: pick([null, "1999", "2001-05", "n/a"]),
        bpm: pick([null, "128", "90,5", "x", "0"]),
        key: pick([null, "Am", "C", "F#m", "nada", "Bb"]),
      });
    const start = Array.from({ length: 120 }, (_, i) => made(`t${i}`));
    const edited = start.map((t, i) => (i === 7 ? { ...t, proposed: { ...t.proposed, artist: "Zoe", bpm: "140" } } : t));
    const grown = [...edited, made("new")];
    // Saving settings renames every proposed file: the back end answers every track anew.
    const renamed = grown.map((t) => ({ ...t, proposed_file_name: `x ${t.file_name}` }));
    const cases: [string, TrackInfo[]][] = [
      ["the imported list", start],
      ["one track edited", edited],
      ["a track added", grown],
      ["every track answered anew", renamed],
    ];
    const dirs = [1, -1] as const;
    for (const [what, list] of cases) {
      for (const { key } of sortKeys) {
        // Each direction asked first in turn: the other one then comes from its list.
        for (const order of [dirs, [...dirs].reverse()]) {
          const shown = list.slice();
          for (const dir of order) {
            expect(ids(sortTracks(shown, { key, dir })), `${what}, ${key} ${dir}`).toEqual(plainSort(list, { key, dir }));
          }
        }
      }
    }
  });

  it("keeps the sort values it works out ahead equal to the values read at the sort", async () => {
    vi.useFakeTimers();
    try {
      const list = Array.from({ length: 600 }, (_, i) =>
        track(`p${i}`, { confidence: (["high", "low"] as const)[i % 2] }, { artist: i % 5 ? `A${i % 7}` : null, key: ["Am", "C", null][i % 3], year: String(1990 + (i % 9)) }),
      );
      prepareSortValues(list);
      await vi.runAllTimersAsync();
      for (const { key } of sortKeys) {
        expect(ids(sortTracks(list, { key, dir: -1 })), key).toEqual(plainSort(list, { key, dir: -1 }));
      }
      // A burst replaces a few tracks: only those are read again, and the order is a fresh one.
      const burst = list.map((t, i) => (i % 97 ? t : { ...t, confidence: "medium" as const, proposed: { ...t.proposed, artist: "Zz", key: "G" } }));
      prepareSortValues(burst);
      await vi.runAllTimersAsync();
      for (const { key } of sortKeys) {
        expect(ids(sortTracks(burst, { key, dir: 1 })), key).toEqual(plainSort(burst, { key, dir: 1 }));
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts confidence descending and flips a header's own key", () => {
    expect(chooseSort({ key: "file", dir: 1 }, "confidence", false)).toEqual({ key: "confidence", dir: -1 });
    expect(chooseSort({ key: "artist", dir: 1 }, "artist", true)).toEqual({ key: "artist", dir: -1 });
    expect(chooseSort({ key: "artist", dir: -1 }, "artist", false)).toEqual({ key: "artist", dir: 1 });
  });
});

describe("filters", () => {
  it("keeps BPM 120,5 from 120 up and drops tracks without a BPM", () => {
    const f = { ...noFilters, bpmMin: "120" };
    expect(matchesFilters(track("a", {}, { bpm: "120,5" }), f)).toBe(true);
    expect(matchesFilters(track("b", {}, { bpm: null }), f)).toBe(false);
    expect(matchesFilters(track("c", {}, { bpm: "119" }), f)).toBe(false);
  });

  it("matches genre ignoring case and blanks, and the key by Camelot code", () => {
    expect(matchesFilters(track("a", {}, { genre: " pop " }), { ...noFilters, genre: "Pop" })).toBe(true);
    expect(matchesFilters(track("a", {}, { key: "Am" }), { ...noFilters, key: "8A" })).toBe(true);
    expect(matchesFilters(track("a", {}, { key: "C" }), { ...noFilters, key: "8A" })).toBe(false);
  });

  it("offers one genre per spelling, the first met, in Spanish order", () => {
    const list = [
      track("a", {}, { genre: "Pop" }),
      track("b", {}, { genre: "pop" }),
      track("c", {}, { genre: "Électro" }),
      track("d", {}, { genre: "  " }),
      track("e", {}, { genre: "Funk" }),
    ];
    expect(genreChoices(list)).toEqual(["Électro", "Funk", "Pop"]);
  });

  // Each case: the list made again after a job's batch replaced some tracks.
  const base = () => ["Pop", "pop", "Électro", "", "Funk", "Rock"].map((genre, k) => track(`t${k}`, { status: "pending" }, { genre }));
  it.each([
    ["replaced tracks keeping their genres", (l: TrackInfo[]) => [l[0], { ...l[1], status: "ready" as const }, ...l.slice(2)], true],
    ["a genre kept with other spaces round it", (l: TrackInfo[]) => [l[0], l[1], l[2], l[3], l[4], track("t5", {}, { genre: " Rock " })], true],
    ["a new genre", (l: TrackInfo[]) => [...l.slice(0, 3), track("t3", {}, { genre: "Jazz" }), ...l.slice(4)], false],
    ["a genre taken away", (l: TrackInfo[]) => [...l.slice(0, 5), track("t5", {}, { genre: null })], false],
    ["the first spelling met changing case", (l: TrackInfo[]) => [track("t0", {}, { genre: "POP" }), ...l.slice(1)], false],
    ["two tracks changing places", (l: TrackInfo[]) => [l[1], l[0], ...l.slice(2)], false],
    ["a track more", (l: TrackInfo[]) => [...l, track("t6", {}, { genre: "Pop" })], false],
  ] as [string, (l: TrackInfo[]) => TrackInfo[], boolean][])("offers the same choices as a first reading after %s", (_, remake, kept) => {
    const list = base();
    const before = genreChoices(list);
    const next = remake(list);
    const out = genreChoices(next);
    // What a reading of the new list alone gives: one genre per spelling, the first met, in Spanish order.
    const seen = new Map<string, string>();
    for (const t of next) {
      const g = (t.proposed.genre ?? "").trim();
      if (g && !seen.has(g.toLowerCase())) seen.set(g.toLowerCase(), g);
    }
    expect(out).toEqual([...seen.values()].sort(new Intl.Collator("es").compare));
    expect(out === before).toBe(kept);
  });
});

describe("search", () => {
  const list = [
    track("a", { file_name: "mc-rayo-cancion-1.mp3" }, { artist: "MC Rayo", title: "Canción 1", genre: "Funk" }),
    track("b", { file_name: "X.MP3" }, { artist: null, title: "ÉXITO", album: "Ñandú" }),
    track("c", { file_name: "pista.mp3", status: "done" }, { genre: "Reggaetón" }),
  ];
  // The rule in its plainest form: the file name or a present tag contains the query, in lower case.
  const plainSearch = (search: string) => {
    const q = search.trim().toLowerCase();
    return ids(
      list.filter((t) => {
        const p = t.proposed;
        return !q || [t.file_name, p.artist, p.title, p.genre, p.album].some((v) => v != null && v.toLowerCase().includes(q));
      }),
    );
  };
  const searches: [string, string][] = [
    ["an accent in either case", "canción"],
    ["no accent finds only the file name", "cancion"],
    ["capitals in the query and blanks around it", "  ÉXI "],
    ["the album", "ñandú"],
    ["an extension in capitals", ".mp3"],
    ["across two tags finds nothing", "rayocanción"],
    ["only blanks: everything", "   "],
  ];

  it.each(searches)("finds what the plain rule finds: %s", (_, search) => {
    const all = { tab: "all" as const, filters: noFilters, search, sort: { key: "file" as const, dir: 1 as const } };
    expect(ids(visibleTracks(list, all)).sort()).toEqual(plainSearch(search).sort());
  });

  it("gives the same list back when the search leaves nothing out, and a new one when it does", () => {
    const sorted = sortTracks(list, { key: "file", dir: 1 });
    const o = { tab: "all" as const, filters: noFilters };
    expect(filterTracks(sorted, { ...o, search: "mp3" })).toBe(sorted);
    expect(ids(filterTracks(sorted, { ...o, search: "pista" }))).toEqual(["c"]);
  });
});

import { describe, expect, it } from "vitest";
import type { HistoryEntry, LibraryEntry } from "../lib/types";
import { distinct, filterEntries, groupByBatch, libraryChoices, shownEntries, undoText } from "./library";

const entry = (over: Partial<LibraryEntry>): LibraryEntry => ({
  path: "/m/a.mp3",
  file_name: "a.mp3",
  title: null,
  artist: null,
  album: null,
  genre: null,
  duration_secs: null,
  processed_at: "2024-01-01T00:00:00+01:00",
  exists: true,
  ...over,
});

const history = (id: number, batch_id: string, over: Partial<HistoryEntry> = {}): HistoryEntry => ({
  id,
  batch_id,
  processed_at: "2024-01-01T00:00:00+01:00",
  original_path: "/m/a.mp3",
  new_path: "/m/Velmora/A - T.mp3",
  original_name: "a.mp3",
  new_name: "A - T.mp3",
  artist: "A",
  title: "T",
  confidence: "high",
  status: "ok",
  mode: "copy",
  backup_path: null,
  error: null,
  ...over,
});

describe("library", () => {
  const list = [
    entry({ path: "1", genre: "Pop", title: "b", processed_at: "2024-01-02T00:00:00+01:00" }),
    entry({ path: "2", genre: "pop", title: "A", artist: "Zé" }),
    entry({ path: "3", genre: null, title: null, file_name: "zz.mp3", processed_at: "2024-01-03T00:00:00+01:00" }),
  ];
  const all = { search: "", genre: "", artist: "", sort: "date" as const };

  it("offers both spellings of a genre and filters by exact value", () => {
    expect(distinct(list, "genre")).toEqual(["Pop", "pop"]);
    expect(shownEntries(list, { ...all, genre: "Pop" }).map((e) => e.path)).toEqual(["1"]);
    const gone = [...list, entry({ path: "4", artist: "Ana", genre: "Pop", exists: false })];
    expect(libraryChoices(gone)).toEqual({ genres: ["Pop", "pop"], artists: ["Ana", "Zé"], missing: 1 });
  });

  it("sorts newest first, or by a field with missing values last, and searches file names", () => {
    expect(shownEntries(list, all).map((e) => e.path)).toEqual(["3", "1", "2"]);
    expect(shownEntries(list, { ...all, sort: "title" }).map((e) => e.path)).toEqual(["2", "1", "3"]);
    expect(shownEntries(list, { ...all, search: " ZZ " }).map((e) => e.path)).toEqual(["3"]);
  });
});

describe("library at scale", () => {
  const many = Array.from({ length: 40 }, (_, i) =>
    entry({
      path: String(i),
      title: i % 3 ? `Canción ${i}` : `CANCIÓN ${i}`,
      artist: i % 4 ? "Zé" : null,
      file_name: `cancion-${i}.mp3`,
      processed_at: `2024-01-${String(1 + (i % 9)).padStart(2, "0")}T00:00:00+01:00`,
    }),
  );
  // Newest first with equal dates in the order given, as a plain stable sort gives.
  const plainNewest = (list: LibraryEntry[]) =>
    list
      .map((e, i) => ({ e, i }))
      .sort((a, b) => (a.e.processed_at < b.e.processed_at ? 1 : a.e.processed_at > b.e.processed_at ? -1 : a.i - b.i))
      .map((x) => x.e.path);
  const all = { search: "", genre: "", artist: "", sort: "date" as const };

  it("orders by date the same whether the list came newest first or not", () => {
    const newest = plainNewest(many).map((p) => many[Number(p)]);
    expect(shownEntries(newest, all).map((e) => e.path)).toEqual(plainNewest(many));
    expect(shownEntries(many, all).map((e) => e.path)).toEqual(plainNewest(many));
    expect(shownEntries(newest, all)).toBe(newest);
  });

  const searches: [string, string, number][] = [
    ["an accent in either case", "canción", 40],
    ["no accent: the file names", "cancion", 40],
    ["capitals and blanks", " CANCIÓN 3 ", 11],
    ["the artist", "zé", 30],
    ["nothing", "canción 3 ", 11],
  ];
  it.each(searches)("finds what contains the search: %s", (_, search, n) => {
    const q = search.trim().toLowerCase();
    const plain = many.filter((e) => [e.artist, e.title, e.album, e.file_name].some((v) => v != null && v.toLowerCase().includes(q)));
    const shown = filterEntries(many, { search, genre: "", artist: "" });
    expect(shown.map((e) => e.path)).toEqual(plain.map((e) => e.path));
    expect(shown.length).toBe(n);
    if (n === many.length) expect(shown).toBe(many);
  });
});

describe("history", () => {
  it("groups runs A, B, A into A with both entries, then B", () => {
    const groups = groupByBatch([history(3, "A"), history(2, "B"), history(1, "A")]);
    expect(groups.map((g) => g.map((e) => e.id))).toEqual([[3, 1], [2]]);
  });

  it("tells what undoing does in each mode", () => {
    expect(undoText(history(1, "A"))).toBe("Se borrará la copia «A - T.mp3» que creó Velmora. El original sigue intacto.");
    expect(undoText(history(1, "A", { mode: "in_place", backup_path: "/b/a.mp3" }))).toBe(
      "Se restaurará «a.mp3» desde la copia de seguridad, con sus etiquetas originales.",
    );
    expect(undoText(history(1, "A", { mode: "in_place" }))).toBe(
      "Se devolverá el nombre «a.mp3». No había copia de seguridad, así que las etiquetas nuevas se quedan.",
    );
  });
});

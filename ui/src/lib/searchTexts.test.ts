import { describe, expect, it, vi } from "vitest";
import { inSlices, searchTexts } from "./searchTexts";

interface Item {
  a: string | null;
  b?: string | null;
}

// The rule in its plainest form: some present field, lower-cased, contains the query.
const plain = (item: Item, q: string) => !q || [item.a, item.b].some((v) => v != null && v.toLowerCase().includes(q));

const items: Item[] = [
  { a: "Canción 1", b: "MC Rayo" },
  { a: "CANCIÓN", b: null },
  { a: "cancion-2.mp3" },
  { a: null, b: "Ñandú" },
  { a: "", b: "x" },
  { a: "İstanbul", b: "ΟΔΟΣ" },
  { a: "ΟΔΟΣ", b: "ΣΑΣ" },
  { a: null, b: null },
];

const cases: [string, string][] = [
  ["an accented query finds accented text in either case", "canción"],
  ["an unaccented query does not find accented text", "cancion"],
  ["a prefix of both spellings", "canc"],
  ["a query across two fields finds nothing", "1mc"],
  ["the second field", "rayo"],
  ["a capital's lower case", "ñandú"],
  ["a letter whose lower case is longer", "i̇stanbul"],
  ["a final sigma", "οδος"],
  ["a sigma that starts a field", "σας"],
  ["a final sigma read across a line break", "οδοσ"],
  ["a single letter", "c"],
  ["empty: everything", ""],
];

describe("kept search texts", () => {
  it.each(cases)("%s", (_, q) => {
    const texts = searchTexts<Item>((i) => [i.a, i.b]);
    expect(texts.search(items, q)).toEqual(items.filter((i) => plain(i, q)));
  });

  it("keeps what `keep` keeps, and gives the same list back when nothing is left out", () => {
    const texts = searchTexts<Item>((i) => [i.a, i.b]);
    expect(texts.search(items, "")).toBe(items);
    expect(texts.search(items, "c", (i) => i.b != null)).toEqual([items[0]]);
    const narrowed = texts.search(items, "canc");
    expect(texts.search(narrowed, "canc")).toBe(narrowed);
    expect(texts.search(narrowed, "canción")).toEqual([items[0], items[1]]);
  });

  it("makes a list's texts beforehand, and a changed item's again", async () => {
    vi.useFakeTimers();
    try {
      const fields = vi.fn((i: Item) => [i.a, i.b]);
      const texts = searchTexts<Item>(fields);
      const list = Array.from({ length: 1000 }, (_, k) => ({ a: `Canción ${k}` }));
      texts.prepare(list);
      expect(fields).toHaveBeenCalledTimes(0);
      await vi.runAllTimersAsync();
      expect(fields).toHaveBeenCalledTimes(1000);
      expect(texts.search(list, "ción 99").length).toBe(11);
      expect(fields).toHaveBeenCalledTimes(1000);
      const changed = list.slice();
      changed[0] = { a: "Otra" };
      expect(texts.search(changed, "otra")).toEqual([changed[0]]);
      expect(fields).toHaveBeenCalledTimes(1001);
    } finally {
      vi.useRealTimers();
    }
  });

  it("makes again only the texts of the items replaced in a list made again, and finds by the new ones", async () => {
    vi.useFakeTimers();
    const clock = vi.spyOn(performance, "now");
    try {
      const texts = searchTexts<Item>((i) => [i.a, i.b]);
      const list: Item[] = Array.from({ length: 1000 }, (_, k) => ({ a: `Canción ${k}` }));
      texts.prepare(list);
      await vi.runAllTimersAsync();
      const again = list.slice();
      again[5] = { a: "Otra", b: "Canción 5" };
      again[700] = { a: "Nueva" };
      clock.mockClear();
      texts.prepare(again);
      await vi.runAllTimersAsync();
      // The slices read the clock after each step they take: two items, not a thousand.
      expect(clock.mock.calls.length).toBeLessThan(10);
      for (const q of ["canción 70", "otra", "nueva", "canción 5", ""]) {
        expect(texts.search(again, q)).toEqual(again.filter((i) => plain(i, q)));
      }
    } finally {
      clock.mockRestore();
      vi.useRealTimers();
    }
  });

  it("stops preparing when told", async () => {
    vi.useFakeTimers();
    try {
      const fields = vi.fn((i: Item) => [i.a]);
      const stop = searchTexts<Item>(fields).prepare([{ a: "x" }]);
      stop();
      await vi.runAllTimersAsync();
      expect(fields).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives way once a slice's few milliseconds are spent, however slow each step", async () => {
    vi.useFakeTimers();
    let now = 0;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => now);
    try {
      let done = 0;
      inSlices(200, () => {
        now += 2;
        done++;
      });
      let longest = 0;
      while (done < 200) {
        const before = done;
        await vi.advanceTimersToNextTimerAsync();
        longest = Math.max(longest, done - before);
      }
      // 2 ms a step: a slice of a few milliseconds holds a handful of steps, not hundreds.
      expect(longest).toBeGreaterThan(0);
      expect(longest).toBeLessThanOrEqual(5);
    } finally {
      clock.mockRestore();
      vi.useRealTimers();
    }
  });
});

import { describe, expect, it, vi } from "vitest";
import { searchTexts } from "./searchTexts";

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
  ["a single letter", "c"],
  ["empty: everything", ""],
];

describe("kept search texts", () => {
  it.each(cases)("%s", (_, q) => {
    const texts = searchTexts<Item>((i) => [i.a, i.b]);
    expect(items.map((i) => texts.matches(i, q))).toEqual(items.map((i) => plain(i, q)));
  });

  it("makes a list's texts while idle, and a changed item's again", async () => {
    vi.useFakeTimers();
    try {
      const fields = vi.fn((i: Item) => [i.a, i.b]);
      const texts = searchTexts<Item>(fields);
      const list = Array.from({ length: 1000 }, (_, k) => ({ a: `Canción ${k}` }));
      texts.prepare(list);
      expect(fields).toHaveBeenCalledTimes(0);
      await vi.runAllTimersAsync();
      expect(fields).toHaveBeenCalledTimes(1000);
      expect(list.filter((i) => texts.matches(i, "ción 99")).length).toBe(11);
      expect(fields).toHaveBeenCalledTimes(1000);
      list[0] = { a: "Otra" };
      expect(texts.matches(list[0], "otra")).toBe(true);
      expect(fields).toHaveBeenCalledTimes(1001);
    } finally {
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
});

import { describe, expect, it } from "vitest";
import { folderOf, formatDate, formatDuration, formatSize } from "./format";
import { camelotCodesByKey, camelotName, camelotOf, camelotToKey, keyName, keySortValue, parseKey } from "./keys";

describe("formats", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1572864, "1.5 MB"],
    [1073741824 * 2.345, "2.35 GB"],
  ])("formatSize(%d) = %s", (n, text) => expect(formatSize(n)).toBe(text));

  it.each([
    [59.6, "1:00"],
    [185, "3:05"],
    [59, "0:59"],
    [3660, "61:00"],
    [null, "—"],
    [undefined, "—"],
    [Infinity, "—"],
  ])("formatDuration(%s) = %s", (n, text) => expect(formatDuration(n)).toBe(text));

  it("keeps an unreadable date and shows a readable one in the Spanish way", () => {
    expect(formatDate("ayer")).toBe("ayer");
    const shown = formatDate("2024-03-05T09:07:00+01:00");
    expect(shown).toMatch(/2024/);
    expect(shown).toMatch(/mar/);
  });

  it.each([
    ["C:\\Música\\a.mp3", "C:\\Música"],
    ["/home/u/a.mp3", "/home/u"],
    ["a.mp3", "a.mp3"],
    ["\\a.mp3", "\\a.mp3"],
    ["/a.mp3", "/a.mp3"],
  ])("folderOf(%s) = %s", (p, f) => expect(folderOf(p)).toBe(f));
});

describe("keys", () => {
  it.each([
    ["Am", 9, true],
    ["Bb", 10, false],
    ["bbm", 10, true],
    ["Cb", 11, false],
    ["E#", 5, false],
    ["F♯m", 6, true],
  ])("parseKey(%s)", (text, pitch, minor) => expect(parseKey(text)).toEqual({ pitch, minor }));

  it.each(["A minor", "Amaj", "8A", "Do", "", "  "])("does not read %j", (text) =>
    expect(parseKey(text)).toBeNull(),
  );

  it("gives Camelot codes, names and sort values", () => {
    expect(["C", "Am", "G", "F", "Ebm", "D#m"].map(camelotOf)).toEqual(["8B", "8A", "9B", "7B", "2A", "2A"]);
    expect(keySortValue("Ebm")).toBe(4);
    expect(keySortValue("D#m")).toBe(4);
    expect(keySortValue("Cmaj")).toBeNull();
    expect(keyName(" am ")).toBe("La menor");
    expect(keyName("F#")).toBe("Fa# mayor");
    expect(keyName("Cmaj")).toBe("Cmaj");
    expect(keyName("")).toBe("—");
    expect(camelotName("8A")).toBe("La menor");
    expect(camelotName("2A")).toBe("Mib menor");
  });

  it("round-trips every code and orders the filter by key", () => {
    for (const code of camelotCodesByKey) {
      const k = camelotToKey(code);
      const name = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"][k.pitch] + (k.minor ? "m" : "");
      expect(camelotOf(name)).toBe(code);
    }
    expect(camelotCodesByKey.slice(0, 6)).toEqual(["8B", "5A", "3B", "12A", "10B", "7A"]);
    expect(camelotCodesByKey.slice(-2)).toEqual(["1B", "10A"]);
  });
});

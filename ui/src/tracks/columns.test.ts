import { beforeEach, describe, expect, it } from "vitest";
import { columnLayout, defaultWidths, readWidths } from "./columns";

beforeEach(() => localStorage.clear());

describe("column layout", () => {
  it("drops year, genre, status and confidence at 700 px and makes the name columns flexible", () => {
    const l = columnLayout(defaultWidths, 700);
    expect(l.visible).toEqual(["file", "artist", "title", "bpm", "key"]);
    expect(l.fits).toBe(false);
    expect(l.template).toBe(
      "1.75rem 2.5rem minmax(3.125rem, 240fr) minmax(3.125rem, 150fr) minmax(3.125rem, 180fr) 3.875rem 5.25rem 1.25rem",
    );
  });

  it("brings the columns back in reverse order as it widens", () => {
    const shown = [691, 760, 880, 1000, 1100, 1300].map((w) => columnLayout(defaultWidths, w).visible.length);
    expect(shown).toEqual([4, 5, 6, 7, 8, 9]);
    expect(columnLayout(defaultWidths, 691).visible).toEqual(["file", "artist", "title", "bpm"]);
    expect(columnLayout(defaultWidths, 1000).visible).not.toContain("year");
  });

  it("shows everything before the table is measured", () => {
    const l = columnLayout(defaultWidths, 0);
    expect(l.visible).toHaveLength(9);
    expect(l.fits).toBe(true);
    expect(l.template.endsWith("minmax(1.25rem, 1fr)")).toBe(true);
  });
});

describe("stored widths", () => {
  it("merges a stored object over the defaults", () => {
    localStorage.setItem("velmora.columns", JSON.stringify({ file: 400 }));
    expect(readWidths()).toEqual({ ...defaultWidths, file: 400 });
  });

  it("reads an unreadable value as the defaults", () => {
    localStorage.setItem("velmora.columns", "{not json");
    expect(readWidths()).toEqual(defaultWidths);
  });
});

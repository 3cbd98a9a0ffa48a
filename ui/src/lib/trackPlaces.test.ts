import { describe, expect, it } from "vitest";
import { track } from "../test/tracks";
import { countIn, keepPlaces, placesOf, sortedFrom, tracksIn } from "./trackPlaces";

describe("tracks of a selection", () => {
  const list = Array.from({ length: 40 }, (_, i) => track(`t${i}`));
  const cases: [string, string[]][] = [
    ["none", []],
    ["a few, given out of order", ["t30", "t2", "t17"]],
    ["ids the list does not hold", ["t5", "gone", "t39"]],
    ["many: every other track", list.filter((_, i) => i % 2).map((t) => t.id)],
  ];
  const plain = (from: typeof list, ids: Set<string>) => from.filter((t) => ids.has(t.id));

  it.each(cases)("gives what a pass over the list gives: %s", (_, ids) => {
    const selected = new Set(ids);
    expect(tracksIn(list, selected)).toEqual(plain(list, selected));
    expect(countIn(list, selected)).toBe(plain(list, selected).length);
  });

  it.each(cases)("counts a sorted copy by the list it came from: %s", (_, ids) => {
    const selected = new Set(ids);
    const sorted = list.slice().reverse();
    sortedFrom(sorted, list);
    expect(countIn(sorted, selected)).toBe(plain(sorted, selected).length);
    const fewer = sorted.slice(3);
    expect(countIn(fewer, selected)).toBe(plain(fewer, selected).length);
  });

  it("takes no id from a map that a later, longer list grew", () => {
    const longer = [...list, track("new")];
    const at = placesOf(list);
    at.set("new", list.length);
    keepPlaces(longer, at);
    const ids = new Set(["new", "t1"]);
    expect(tracksIn(list, ids).map((t) => t.id)).toEqual(["t1"]);
    expect(tracksIn(longer, ids).map((t) => t.id)).toEqual(["t1", "new"]);
    expect(countIn(list, ids)).toBe(1);
  });
});

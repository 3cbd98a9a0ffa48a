import { describe, expect, it } from "vitest";
import { rangeSelection, rowAction } from "./rowKeys";

const key = (k: string, mods: { shift?: boolean; ctrl?: boolean; meta?: boolean } = {}) => ({
  key: k,
  shiftKey: Boolean(mods.shift),
  ctrlKey: Boolean(mods.ctrl),
  metaKey: Boolean(mods.meta),
});

describe("keys on a track row", () => {
  it.each([
    ["down moves one row", key("ArrowDown"), 3, { kind: "move", to: 4, extend: false }],
    ["up stops at the first row", key("ArrowUp"), 0, { kind: "move", to: 0, extend: false }],
    ["down stops at the last row", key("ArrowDown"), 9, { kind: "move", to: 9, extend: false }],
    ["shift+down extends", key("ArrowDown", { shift: true }), 3, { kind: "move", to: 4, extend: true }],
    ["page down moves a screen", key("PageDown"), 2, { kind: "move", to: 7, extend: false }],
    ["end goes to the last row", key("End"), 2, { kind: "move", to: 9, extend: false }],
    ["shift+home extends to the first", key("Home", { shift: true }), 5, { kind: "move", to: 0, extend: true }],
    ["space selects", key(" "), 2, { kind: "toggle" }],
    ["enter opens", key("Enter"), 2, { kind: "open" }],
    ["ctrl+a selects all", key("a", { ctrl: true }), 2, { kind: "all" }],
    ["cmd+a selects all", key("a", { meta: true }), 2, { kind: "all" }],
    ["ctrl+down is left to the browser", key("ArrowDown", { ctrl: true }), 2, null],
    ["a letter does nothing", key("x"), 2, null],
  ])("%s", (_, e, at, action) => {
    expect(rowAction(e, at, 10, 5)).toEqual(action);
  });

  it("does nothing in an empty list", () => {
    expect(rowAction(key("ArrowDown"), 0, 0, 5)).toBeNull();
  });
});

describe("ranges", () => {
  const ids = ["a", "b", "c", "d", "e"];
  it.each([
    ["forward from the anchor", new Set<string>(), "b", "d", ["b", "c", "d"]],
    ["backward from the anchor", new Set<string>(), "d", "b", ["b", "c", "d"]],
    ["keeps what was selected before", new Set(["e"]), "a", "b", ["a", "b", "e"]],
    ["shrinking back drops the rows left", new Set<string>(), "b", "b", ["b"]],
    ["an anchor no longer shown starts at the cursor", new Set<string>(), "z", "c", ["c"]],
  ])("%s", (_, base, anchor, cursor, expected) => {
    expect([...rangeSelection(base, ids, anchor, cursor)].sort()).toEqual(expected);
  });
});

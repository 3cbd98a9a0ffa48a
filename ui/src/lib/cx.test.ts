import { describe, expect, it } from "vitest";
import { cx } from "./cx";

describe("class merging", () => {
  it.each([
    ["a caller's width beats the component's", ["h-9 w-full min-w-0", "w-20"], "h-9 min-w-0 w-20"],
    ["a caller's padding side keeps the general padding", ["px-3", "pl-9"], "px-3 pl-9"],
    ["size and colour of text are different kinds", ["text-sm text-text", "text-text-2"], "text-sm text-text-2"],
    ["palette backgrounds replace each other", ["bg-accent", "bg-glass-hover"], "bg-glass-hover"],
    ["a width at another breakpoint is kept", ["w-full", "desk:w-20"], "w-full desk:w-20"],
    ["false, null and undefined parts drop out", ["flex", false, null, undefined, "gap-2"], "flex gap-2"],
  ])("%s", (_, parts, expected) => {
    expect(cx(...parts)).toBe(expected);
  });
});

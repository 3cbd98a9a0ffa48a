import { describe, expect, it } from "vitest";
import { track } from "../test/tracks";
import { processGroups, toProcess } from "./processGroups";

const named = { artist: "A", title: "T" };

describe("processing dialog groups", () => {
  it("sorts five tracks into trusted, waiting and skipped", () => {
    const g = processGroups([
      track("h1", { confidence: "high" }, named),
      track("h2", { confidence: "high", duplicate_group: "g" }, named),
      track("m", { confidence: "medium" }, named),
      track("l", { confidence: "low" }, named),
      track("x", { confidence: "high" }, { artist: "A", title: "  " }),
    ]);
    expect(g).toEqual({ trusted: 3, low: ["l"], missing: 1, medium: 1, duplicates: 1 });
    expect(toProcess(g, false)).toBe(3);
    expect(toProcess(g, true)).toBe(4);
  });

  it("trusts a low track marked manual and counts no unnamed track", () => {
    expect(processGroups([track("l", { confidence: "low", sources: ["manual"] }, named)]).trusted).toBe(1);
    const g = processGroups([track("a", { confidence: "high" }), track("b", { confidence: "low" })]);
    expect(toProcess(g, true)).toBe(0);
  });
});

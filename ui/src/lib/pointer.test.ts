import { describe, expect, it } from "vitest";
import { shiftAwayFrom } from "./pointer";

const button = { top: 300, bottom: 340, left: 500, right: 620 };

describe("keeping a button away from the pointer", () => {
  it.each([
    ["no pointer known yet", null, 700, 0],
    ["pointer well clear of the button", { x: 100, y: 100 }, 700, 0],
    ["pointer on the button, upper half: moves down past it", { x: 550, y: 320 }, 700, 36],
    ["pointer just above the button, within the margin", { x: 550, y: 290 }, 700, 6],
    ["pointer on the button, lower half: moves up past it", { x: 550, y: 335 }, 600, -21],
  ])("%s", (_, pointer, height, shift) => {
    expect(shiftAwayFrom(button, pointer, height)).toBe(shift);
  });

  it("leaves the pointer off the moved button", () => {
    for (const [y, height] of [[300, 800], [320, 800], [340, 500], [320, 500]]) {
      const s = shiftAwayFrom(button, { x: 560, y }, height);
      expect(y < button.top + s || y > button.bottom + s).toBe(true);
    }
  });
});

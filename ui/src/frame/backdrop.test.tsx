import { act, render } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Backdrop, cssBackdrop } from "./Backdrop";

type Op = [string, ...unknown[]];

// A 2D context that writes down what is drawn and reads colours back as a browser does.
function recordingContext(ops: Op[]) {
  let fill: unknown = "#000000";
  const gradient = (kind: string, ...args: number[]) => {
    const stops: [number, string][] = [];
    ops.push([kind, args, stops]);
    return { addColorStop: (at: number, color: string) => stops.push([at, color]) };
  };
  return {
    get fillStyle() {
      return fill;
    },
    set fillStyle(v: unknown) {
      const hex = typeof v === "string" && /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(v);
      fill = hex ? `rgba(${[1, 2, 3].map((k) => parseInt(hex[k], 16)).join(", ")}, ${parseInt(hex[4], 16) / 255})` : v;
    },
    createLinearGradient: (...a: number[]) => gradient("linear", ...a),
    createRadialGradient: (...a: number[]) => gradient("radial", ...a),
    setTransform: (...a: number[]) => ops.push(["setTransform", ...a]),
    translate: (...a: number[]) => ops.push(["translate", ...a]),
    scale: (...a: number[]) => ops.push(["scale", ...a]),
    save: () => ops.push(["save"]),
    restore: () => ops.push(["restore"]),
    fillRect: (...a: number[]) => ops.push(["fillRect", ...a]),
  };
}

const dark = { "--bg": "#080b10", "--bg-2": "#0d121a", "--glow-1": "#65bdeb29", "--glow-2": "#a9dfff12" };
const light = { "--bg": "#f4f7fa", "--bg-2": "#fff", "--glow-1": "#65bdeb2e", "--glow-2": "#a9dfff38" };

function setTheme(values: Record<string, string>, name?: string) {
  for (const [k, v] of Object.entries(values)) document.documentElement.style.setProperty(k, v);
  if (name) document.documentElement.setAttribute("data-theme", name);
}

afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.removeAttribute("style");
  document.documentElement.removeAttribute("data-theme");
});

describe("the page's backdrop", () => {
  it("keeps the gradients in CSS where no canvas can draw", () => {
    const { container } = render(createElement(Backdrop));
    const host = container.firstElementChild as HTMLElement;
    expect(host.style.background).toBe(cssBackdrop);
    expect(cssBackdrop).toBe(
      "radial-gradient(40rem 30rem at 100% 0%, var(--glow-1), transparent 70%), " +
        "radial-gradient(36rem 28rem at 0% 100%, var(--glow-2), transparent 70%), " +
        "linear-gradient(to bottom, var(--bg-2), var(--bg))",
    );
  });

  it("draws the same gradients once into a canvas, bottom layer first, and again for a new theme", async () => {
    const ops: Op[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(
      recordingContext(ops) as unknown as CanvasRenderingContext2D,
    );
    setTheme(dark);
    const { container } = render(createElement(Backdrop));
    const host = container.firstElementChild as HTMLElement;
    const canvas = host.querySelector("canvas")!;
    // Nothing under the canvas is left to paint again.
    expect(host.style.background).toBe("");
    const [w, h] = [window.innerWidth, window.innerHeight];
    expect([canvas.width, canvas.height]).toEqual([w, h]);

    const drawn = (from: number) => {
      const rest = ops.slice(from);
      const linear = rest.find((o) => o[0] === "linear")!;
      const radials = rest.filter((o) => o[0] === "radial");
      return { rest, linear, radials };
    };
    const first = drawn(0);
    expect(first.linear.slice(1)).toEqual([[0, 0, 0, h], [[0, "#0d121a"], [1, "#080b10"]]]);
    expect(first.rest.indexOf(first.linear)).toBeLessThan(first.rest.indexOf(first.radials[0]));
    // The lower glow, then the upper one: each an ellipse faded out at 70% to its own colour.
    expect(first.radials.map((o) => o.slice(1))).toEqual([
      [[0, 0, 0, 0, 0, 36 * 16], [[0, "#a9dfff12"], [0.7, "rgba(169, 223, 255, 0)"]]],
      [[0, 0, 0, 0, 0, 40 * 16], [[0, "#65bdeb29"], [0.7, "rgba(101, 189, 235, 0)"]]],
    ]);
    const placed = first.rest.filter((o) => o[0] === "translate" || o[0] === "scale");
    expect(placed).toEqual([
      ["translate", 0, h],
      ["scale", 1, 28 / 36],
      ["translate", w, 0],
      ["scale", 1, 30 / 40],
    ]);
    // Each glow's rectangle covers the whole window once squashed back.
    for (const [k, [cx, cy, s]] of [
      [0, h, 28 / 36],
      [w, 0, 30 / 40],
    ].entries()) {
      const rect = first.rest.filter((o) => o[0] === "fillRect")[k + 1].slice(1) as number[];
      expect([cx + rect[0], cy + rect[1] * s, rect[2], rect[3] * s].map((v) => Math.round(v))).toEqual([0, 0, w, h]);
    }

    const before = ops.length;
    await act(async () => setTheme(light, "light"));
    const again = drawn(before);
    expect(again.linear[2]).toEqual([
      [0, "#fff"],
      [1, "#f4f7fa"],
    ]);
    expect(again.radials.map((o) => (o[2] as [number, string][])[1][1])).toEqual([
      "rgba(169, 223, 255, 0)",
      "rgba(101, 189, 235, 0)",
    ]);
  });
});

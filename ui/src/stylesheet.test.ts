import { describe, expect, it } from "vitest";
import { built } from "./test/tailwind";

function px(value: string, css: string): number {
  const variable = /^var\((--[\w-]+)\)$/.exec(value);
  if (variable) {
    const declared = new RegExp(`${variable[1]}:\\s*([^;]+);`).exec(css);
    if (!declared) throw new Error(`${variable[1]} is not declared`);
    return px(declared[1].trim(), css);
  }
  const length = /^([\d.]+)(px|rem)$/.exec(value);
  if (!length) throw new Error(`not a plain length: ${value}`);
  return Number(length[1]) * (length[2] === "rem" ? 16 : 1);
}

describe("stylesheet", () => {
  // The tallest pill or dot drawn with rounded-full is 2rem high. A radius far past the box (Tailwind's
  // own is infinite) draws the same pill, but WebKit painting on the CPU then repaints much more than
  // the pill whenever one changes: a search keystroke over rows whose badges change took twice as long.
  it("gives rounded-full a radius past every pill's half height and nowhere near infinite", async () => {
    const css = await built(["rounded-full"]);
    const radius = /\.rounded-full\s*\{\s*border-radius:\s*([^;]+);/.exec(css)?.[1].trim();
    expect(radius).toBeDefined();
    const value = px(radius!, css);
    expect(value).toBeGreaterThanOrEqual(16);
    expect(value).toBeLessThanOrEqual(100);
  });
});

// A clip-path inset() side: a length, a percentage of the box, or calc(100% - length).
function side(value: string, size: number): number {
  const calc = /^calc\(100% - ([\d.]+)(px|rem)\)$/.exec(value);
  if (calc) return size - Number(calc[1]) * (calc[2] === "rem" ? 16 : 1);
  const percent = /^(-?[\d.]+)%$/.exec(value);
  if (percent) return (size * Number(percent[1])) / 100;
  if (value === "0") return 0;
  const length = /^(-?[\d.]+)(px|rem)$/.exec(value);
  if (!length) throw new Error(`not a clip side: ${value}`);
  return Number(length[1]) * (length[2] === "rem" ? 16 : 1);
}

function rule(css: string, selector: string): string {
  const at = css.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no rule for ${selector}`);
  return css.slice(at, css.indexOf("}", at));
}

// The parts of inset(top right bottom left), split at spaces outside calc().
function insetSides(clip: string): string[] {
  const inner = /^inset\((.*)\)$/.exec(clip)![1];
  return inner.match(/calc\([^)]*\)|\S+/g)!;
}

describe("the shadow strips of a long list's panel", () => {
  it("give the panel back exactly its shadows: each place the drop shadow shows covered once, the rows never", async () => {
    const css = await built(["glass-flat"]);
    const strips = [1, 2, 3, 4, 5].map((k) => rule(css, `.shadow-strip:nth-child(${k})`));
    const clip = (k: number, w: number, h: number) => {
      const [t, r, b, l] = insetSides(/clip-path:\s*([^;]+);/.exec(strips[k])![1].trim());
      return { x0: side(l, w), x1: w - side(r, w), y0: side(t, h), y1: h - side(b, h) };
    };
    const inside = (c: { x0: number; x1: number; y0: number; y1: number }, x: number, y: number) =>
      x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
    const corner = 24; // the roundest panel's radius, 1.5rem
    const wrong: string[] = [];
    for (const [w, h] of [
      [924, 530],
      [320, 120],
    ]) {
      const drops = [0, 1, 2, 3].map((k) => clip(k, w, h));
      const top = clip(4, w, h);
      // Past a drop shadow's reach: 50px of blur, 1.4 times over, plus 20px of offset.
      for (let y = -96; y < h + 96; y += 2) {
        for (let x = -96; x < w + 96; x += 2) {
          const covered = drops.filter((c) => inside(c, x, y)).length;
          const out = x < 0 || y < 0 || x >= w || y >= h;
          const inCorner = (x < corner || x >= w - corner) && (y < corner || y >= h - corner);
          const row = x >= corner && x < w - corner && y >= corner && y < h - corner;
          const lit = inside(top, x, y);
          const right =
            (out || inCorner ? covered === 1 : covered <= 1) && (!row || covered === 0) && lit === (!out && y < corner);
          if (!right) wrong.push(`${w}x${h} at ${x},${y}: ${covered} drop strips, highlight ${lit}`);
        }
      }
    }
    expect(wrong.slice(0, 5)).toEqual([]);
    for (const k of [0, 1, 2, 3]) expect(rule(css, `.shadow-strip:nth-child(${k + 1})`)).not.toMatch(/box-shadow/);
    expect(rule(css, ".shadow-strip")).toMatch(/box-shadow:\s*var\(--shadow-drop\);/);
    expect(strips[4]).toMatch(/box-shadow:\s*var\(--shadow-inset\);/);
    expect(strips[4]).toMatch(/border:\s*1px solid transparent;/);
    expect(rule(css, ".glass-flat.shadow-strips")).toMatch(/box-shadow:\s*none;/);
  });

  it("keeps every theme's panel shadow as it was", async () => {
    const css = await built([]);
    const themes = [
      ["dark", "inset 0 1px 0 #ffffff0a", "0 20px 50px -24px #000c"],
      ["light", "inset 0 1px 0 #ffffffe6", "0 18px 40px -26px #10284047"],
    ];
    for (const [scheme, inset, drop] of themes) {
      const at = css.indexOf(`color-scheme: ${scheme};`);
      const block = css.slice(at, css.indexOf("}", at));
      expect(/--shadow-inset:\s*([^;]+);/.exec(block)![1].trim()).toBe(inset);
      expect(/--shadow-drop:\s*([^;]+);/.exec(block)![1].trim()).toBe(drop);
      expect(/--shadow:\s*([^;]+);/.exec(block)![1].trim()).toBe("var(--shadow-inset), var(--shadow-drop)");
    }
  });
});

import { optimize } from "@tailwindcss/node";
import { describe, expect, it } from "vitest";
import css from "../index.css?raw";

type Rgba = [number, number, number, number];

function palette(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  const block = css.slice(start, css.indexOf("}", start));
  return Object.fromEntries([...block.matchAll(/--([\w-]+):\s*(#[0-9a-f]+);/g)].map((m) => [m[1], m[2]]));
}

function rgba(hex: string): Rgba {
  let h = hex.slice(1);
  if (h.length <= 4) h = [...h].map((c) => c + c).join("");
  const n = (i: number) => parseInt(h.slice(i, i + 2), 16) / 255;
  return [n(0), n(2), n(4), h.length === 8 ? n(6) : 1];
}

const over = (top: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1) as Rgba;

function luminance([r, g, b]: Rgba): number {
  const lin = (v: number) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Each text colour on the surfaces it is drawn on; tints are laid over the page background.
const pairs: [text: string, surface: string][] = [
  ...["text", "text-2", "text-3", "accent", "ok", "warn", "bad"].flatMap((t) =>
    ["bg", "bg-2", "glass", "glass-strong"].map((s) => [t, s] as [string, string]),
  ),
  ["accent", "accent-soft"],
  ["ok", "ok-soft"],
  ["warn", "warn-soft"],
  ["bad", "bad-soft"],
  ["on-accent", "accent"],
  ["on-accent", "accent-bright"],
];

describe.each([
  ["dark", ":root,\n:root[data-theme=\"dark\"]"],
  ["light", ':root[data-theme="light"]'],
])("the %s palette", (_, selector) => {
  const p = palette(selector);
  it.each(pairs)("draws %s on %s at 4.5:1 or more", (text, surface) => {
    const page = rgba(p.bg);
    const ground = over(rgba(p[surface]), page);
    expect(contrast(over(rgba(p[text]), ground), ground)).toBeGreaterThanOrEqual(4.5);
  });
});

describe("the built style sheet", () => {
  it("keeps the unprefixed backdrop-filter beside the prefixed one", () => {
    const glass = css.slice(css.indexOf(".glass {"), css.indexOf(".solid {"));
    const out = optimize(glass, { minify: true }).code;
    expect(out.match(/(^|[;{])backdrop-filter:blur/g)).toHaveLength(2);
    expect(out.match(/-webkit-backdrop-filter:blur/g)).toHaveLength(2);
  });
});

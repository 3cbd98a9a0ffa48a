import { compile } from "@tailwindcss/node";
import { describe, expect, it } from "vitest";
import source from "./index.css?raw";

async function built(classes: string[]): Promise<string> {
  // Where "tailwindcss" resolves from: the tests run in the page's folder.
  const base = `${(globalThis as unknown as { process: { cwd(): string } }).process.cwd()}/src`;
  const compiler = await compile(source, { base, onDependency: () => {} });
  return compiler.build(classes);
}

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

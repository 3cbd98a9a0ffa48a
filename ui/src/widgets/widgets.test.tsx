import { Check, Copy, Search } from "lucide-react";
import { createElement as h, forwardRef } from "react";
import type { LucideIcon } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import { freshModules } from "../test/render";

describe("memoised icon", () => {
  it.each([
    ["size and aria-hidden", Copy, { size: 11, "aria-hidden": true }],
    ["stroke width", Check, { size: 12, strokeWidth: 3 }],
    ["class name", Search, { size: 15, "aria-hidden": true, className: "absolute top-1/2 left-3" }],
  ])("draws the same SVG as the icon itself (%s)", async (_, icon, props) => {
    const { render } = await freshModules();
    const { Glyph } = await import("./index");
    const direct = render(h(icon, props)).container.innerHTML;
    expect(render(h(Glyph, { icon, ...props })).container.innerHTML).toBe(direct);
  });

  it("draws again only when a prop changes", async () => {
    const { render } = await freshModules();
    const { Glyph } = await import("./index");
    const drawn = vi.fn();
    const Fake = forwardRef<SVGSVGElement, { size?: number }>(function Fake({ size }, ref) {
      drawn(size);
      return h("svg", { ref, width: size });
    }) as unknown as LucideIcon;
    const view = render(h(Glyph, { icon: Fake, size: 12 }));
    view.rerender(h(Glyph, { icon: Fake, size: 12 }));
    view.rerender(h(Glyph, { icon: Fake, size: 16 }));
    expect(drawn.mock.calls).toEqual([[12], [16]]);
  });
});

describe("icon button", () => {
  // In WebKit a change of opacity redraws far more than the button: a tick that emptied the
  // selection, and so disabled "Quitar", took twice its 50 ms while a cover was decoding.
  it("is dimmed when disabled without any change of opacity", async () => {
    const { render } = await freshModules();
    const { IconButton } = await import("./index");
    const opacity = (el: Element) => el.className.split(/\s+/).filter((c) => /(^|:)opacity-/.test(c));
    for (const active of [false, true]) {
      for (const disabled of [false, true]) {
        const button = render(h(IconButton, { icon: Search, label: "Quitar", active, disabled })).container.querySelector("button")!;
        expect(opacity(button)).toEqual([]);
        expect(button.className).toMatch(/(^|\s)disabled:text-/);
      }
    }
  });
});

describe("select", () => {
  const props = { label: "Filtrar por tono", value: "b", options: ["a", "b"], all: "Todos" };

  it("writes its options again only when its props change", async () => {
    const { render } = await freshModules();
    const { Select } = await import("./index");
    const labels = vi.fn((v: string) => v.toUpperCase());
    const onChange = () => {};
    const view = render(h(Select, { ...props, labels, onChange }));
    expect(labels).toHaveBeenCalledTimes(2);
    view.rerender(h(Select, { ...props, labels, onChange }));
    expect(labels).toHaveBeenCalledTimes(2);
    view.rerender(h(Select, { ...props, value: "a", labels, onChange }));
    expect(labels).toHaveBeenCalledTimes(4);
    expect([...view.container.querySelectorAll("option")].map((o) => [o.value, o.textContent])).toEqual([
      ["", "Todos"],
      ["a", "A"],
      ["b", "B"],
    ]);
    expect((view.container.querySelector("select") as HTMLSelectElement).value).toBe("a");
  });
});

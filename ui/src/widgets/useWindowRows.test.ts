import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { heldSpaceMs, useHeldSpace, useScrollRows, useWindowRows } from "./useWindowRows";

afterEach(() => vi.useRealTimers());

describe("space held after a list that got shorter", () => {
  it("keeps the page's height while the list narrows, gives it back once the list rests", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ height }) => useHeldSpace(height), { initialProps: { height: 5400 } });
    expect(result.current).toBe(0);
    // Each key of a search narrows the list: the page stays as tall as it was.
    rerender({ height: 600 });
    expect(result.current).toBe(4800);
    act(() => vi.advanceTimersByTime(heldSpaceMs - 50));
    rerender({ height: 120 });
    expect(result.current).toBe(5280);
    act(() => vi.advanceTimersByTime(heldSpaceMs - 50));
    expect(result.current).toBe(5280);
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe(0);
    // A list that grows takes its room at once and holds nothing.
    rerender({ height: 3000 });
    expect(result.current).toBe(0);
    rerender({ height: 2000 });
    expect(result.current).toBe(1000);
    rerender({ height: 6000 });
    expect(result.current).toBe(0);
  });
});

describe("rows in a box of their own", () => {
  afterEach(() => {
    document.documentElement.style.fontSize = "";
    window.dispatchEvent(new Event("resize"));
  });

  it("take their heights again when the root font size steps with the window's width", () => {
    const box = document.body.appendChild(document.createElement("div"));
    const { result, rerender } = renderHook(() => useScrollRows({ current: box }, 10, () => 3.375));
    expect(result.current.getTotalSize()).toBe(540);
    // From 1,800 px the root size is 112.5 %.
    document.documentElement.style.fontSize = "18px";
    act(() => window.dispatchEvent(new Event("resize")));
    rerender();
    expect(result.current.getTotalSize()).toBe(607.5);
    box.remove();
  });
});

describe("a list's first drawing", () => {
  // 1,000 rows of 54 px under a 768 px window, in a box of their own or in the page.
  const hooks = {
    box: (el: HTMLElement) => useScrollRows({ current: el }, 1000, () => 3.375),
    page: (el: HTMLElement) => useWindowRows({ current: el }, 1000, () => 3.375),
  };
  it.each(Object.entries(hooks))("in %s draws the rows in view, and the few either side once that frame is drawn", async (_, hook) => {
    const el = document.body.appendChild(document.createElement("div"));
    const { result } = renderHook(() => hook(el));
    const drawn = () => result.current.getVirtualItems().map((v) => v.index);
    expect(drawn()).toEqual([...Array(15).keys()]);
    await act(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(drawn()).toEqual([...Array(19).keys()]);
    el.remove();
  });
});

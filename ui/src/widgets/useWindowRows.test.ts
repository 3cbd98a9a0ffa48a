import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { heldSpaceMs, useHeldSpace } from "./useWindowRows";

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

import { observeElementRect, useVirtualizer, useWindowVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { afterNextFrame } from "../lib/afterFrame";

// Read again only when the window is resized (the root size follows the width): reading the computed
// style while drawing would force the style to be worked out in the middle of it.
let root = 0;
if (typeof window !== "undefined") window.addEventListener("resize", () => (root = 0));
export const rootPx = () => (root ||= parseFloat(getComputedStyle(document.documentElement).fontSize) || 16);

/**
 * The rows in view come first and the few either side, drawn ahead for scrolling, after that
 * frame: a view just opened or a list just arrived shows that much sooner.
 */
function useOverscan(count: number): number {
  const [ahead, setAhead] = useState(false);
  useEffect(() => {
    if (ahead || count === 0) return;
    return afterNextFrame(() => setAhead(true));
  }, [ahead, count]);
  return ahead ? 4 : 0;
}

/**
 * Only the rows on screen (and a few either side) are drawn; the page itself scrolls.
 * `rowRem` gives each row's height in rem; `measure` asks for rows that set their own height.
 */
export function useWindowRows(ref: RefObject<HTMLElement | null>, count: number, rowRem: (i: number) => number) {
  const [top, setTop] = useState(0);
  const frame = useRef(0);
  // What stands above the list (strips, filters) moves it; its place is read again after each
  // drawing, in the next frame, so that reading it never forces a layout in the middle of one.
  useLayoutEffect(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = ref.current;
      if (el) setTop(Math.round(el.getBoundingClientRect().top + window.scrollY));
    });
  });
  useLayoutEffect(() => () => cancelAnimationFrame(frame.current), []);
  const px = rootPx();
  const overscan = useOverscan(count);
  return useSizesOf(
    px,
    useWindowVirtualizer({
      count,
      estimateSize: (i) => rowRem(i) * px,
      overscan,
      scrollMargin: top,
    }),
  );
}

/**
 * Row heights follow the root font size, which steps with the window's width; the virtualizer
 * keeps the sizes it worked out for each row, so they are dropped when it changes.
 */
function useSizesOf<V extends { measure: () => void }>(px: number, rows: V): V {
  const was = useRef(px);
  useLayoutEffect(() => {
    if (was.current === px) return;
    was.current = px;
    rows.measure();
  }, [px, rows]);
  return rows;
}

/**
 * The same for a list that scrolls in a box of its own, which keeps the window still around it.
 * A box not laid out yet counts as tall as the window, so its first drawing is not empty.
 */
export function useScrollRows(scroller: RefObject<HTMLElement | null>, count: number, rowRem: (i: number) => number) {
  const px = rootPx();
  const overscan = useOverscan(count);
  return useSizesOf(
    px,
    useVirtualizer({
      count,
      getScrollElement: () => scroller.current,
      estimateSize: (i) => rowRem(i) * px,
      overscan,
      observeElementRect: (instance, cb) =>
        observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight })),
    }),
  );
}

export const heldSpaceMs = 400;

/**
 * The space to leave after a list that just got shorter. A page whose height changes is drawn
 * again whole (WebKit painting on the CPU: most of a search keystroke over 10,000 rows), so while
 * each key narrows a search the page keeps its height; the space goes once the list rests.
 */
export function useHeldSpace(height: number, pauseMs = heldSpaceMs): number {
  const [held, setHeld] = useState(height);
  useEffect(() => {
    if (height >= held) {
      if (height > held) setHeld(height);
      return;
    }
    const t = setTimeout(() => setHeld(height), pauseMs);
    return () => clearTimeout(t);
  }, [height, held, pauseMs]);
  return Math.max(held, height) - height;
}

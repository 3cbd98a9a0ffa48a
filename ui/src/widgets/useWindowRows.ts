import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useState, type RefObject } from "react";

export const rootPx = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;

/**
 * Only the rows on screen (and a few either side) are drawn; the page itself scrolls.
 * `rowRem` gives each row's height in rem; `measure` asks for rows that set their own height.
 */
export function useWindowRows(ref: RefObject<HTMLElement | null>, count: number, rowRem: (i: number) => number) {
  const [top, setTop] = useState(0);
  // What stands above the list (strips, filters) moves it; its place is read again after each drawing.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const at = Math.round(el.getBoundingClientRect().top + window.scrollY);
    if (at !== top) setTop(at);
  });
  const px = rootPx();
  return useWindowVirtualizer({
    count,
    estimateSize: (i) => rowRem(i) * px,
    overscan: 8,
    scrollMargin: top,
  });
}

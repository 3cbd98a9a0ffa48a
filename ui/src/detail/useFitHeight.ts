import { useLayoutEffect, type RefObject } from "react";

const gap = 12;

/**
 * Keeps the element's bottom above the fold (and above the player dock) wherever it starts on the
 * page, so a panel's footer stays in view and its body scrolls instead.
 */
export function useFitHeight(ref: RefObject<HTMLElement | null>, enabled: boolean): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !enabled) return;
    let frame = 0;
    const fit = () => {
      frame = 0;
      const dock = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--dock-h")) || 0;
      const top = Math.max(0, el.getBoundingClientRect().top);
      el.style.maxHeight = `${Math.max(240, window.innerHeight - top - dock - gap)}px`;
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(fit);
    };
    fit();
    window.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(later) : null;
    ro?.observe(document.documentElement);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("scroll", later);
      window.removeEventListener("resize", later);
      ro?.disconnect();
      el.style.maxHeight = "";
    };
  }, [ref, enabled]);
}

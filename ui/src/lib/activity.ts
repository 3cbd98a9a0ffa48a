// When the user last typed, clicked or scrolled, or the page last asked the back end something.
// A job's updates wait for a pause in that, so that drawing them never delays the user's own.
let last = Number.NEGATIVE_INFINITY;

export function markActivity(): void {
  last = performance.now();
}

export const sinceActivity = (): number => performance.now() - last;

if (typeof window !== "undefined") {
  for (const type of ["keydown", "pointerdown", "click", "input", "wheel"]) {
    window.addEventListener(type, markActivity, { capture: true, passive: true });
  }
}

// Where the pointer last stood, so a dialog can keep its confirming button away from it.
export interface Point {
  x: number;
  y: number;
}

let last: Point | null = null;

if (typeof window !== "undefined") {
  const note = (e: PointerEvent | MouseEvent) => {
    last = { x: e.clientX, y: e.clientY };
  };
  window.addEventListener("pointerdown", note, true);
  window.addEventListener("pointermove", note, { capture: true, passive: true });
  window.addEventListener("click", note, true);
}

export const lastPointer = (): Point | null => last;

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const gap = 16;

/**
 * How far (in px, down positive) to move a dialog so that `box` no longer lies under `pointer`:
 * 0 when it does not; otherwise towards the side of the viewport with more room.
 */
export function shiftAwayFrom(box: Box, pointer: Point | null, viewportHeight: number): number {
  if (!pointer) return 0;
  const under =
    pointer.x >= box.left - gap && pointer.x <= box.right + gap && pointer.y >= box.top - gap && pointer.y <= box.bottom + gap;
  if (!under) return 0;
  return pointer.y < viewportHeight / 2 ? pointer.y - box.top + gap : pointer.y - box.bottom - gap;
}

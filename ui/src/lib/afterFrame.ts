import { useEffect, useState } from "react";

/** Runs `f` once the next frame has been drawn; the function given back calls it off. */
export function afterNextFrame(f: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(f, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The value as it was, until the frame after it changed has been drawn. */
export function useAfterFrame<T>(value: T): T {
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (Object.is(shown, value)) return;
    return afterNextFrame(() => setShown(value));
  }, [value, shown]);
  return shown;
}

import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { takeFrame } from "../lib/frames";
import { isDesktop } from "../lib/bridge";
import { useAppStore } from "../store/appStore";
import { cx } from "../widgets";

export function useStatus(): { text: string; dot: "grey" | "busy" | "ok" } {
  const processing = useAppStore((s) => s.processing);
  const analyzing = useAppStore((s) => s.analyzing);
  const scanning = useAppStore((s) => s.scanning);
  if (!isDesktop) return { text: "Vista previa", dot: "grey" };
  if (processing) return { text: `Procesando ${processing.done}/${processing.total}`, dot: "busy" };
  if (analyzing) return { text: `Analizando ${analyzing.done}/${analyzing.total}`, dot: "busy" };
  if (scanning) return { text: `Buscando audio… ${scanning.found}`, dot: "busy" };
  return { text: "Listo", dot: "ok" };
}

/** The value as it was until a later frame that no job's batch has taken. */
function useInOwnFrame<T>(value: T): T {
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (Object.is(shown, value)) return;
    let frame = 0;
    const show = (time: number) => {
      // Drawn now, in the frame it holds, not in the next one.
      if (takeFrame(time, "status")) flushSync(() => setShown(value));
      else frame = requestAnimationFrame(show);
    };
    frame = requestAnimationFrame(show);
    return () => cancelAnimationFrame(frame);
  }, [value, shown]);
  return shown;
}

/**
 * `late`: the change is drawn in a later frame than the rest of the page's, one that no job's batch
 * has taken (see lib/frames).
 */
export function StatusLine({ className, late = false }: { className?: string; late?: boolean }) {
  const now = useStatus();
  // Followed only where asked, so that the others draw once per change.
  const laterText = useInOwnFrame(late ? now.text : "");
  const laterDot = useInOwnFrame(late ? now.dot : "grey");
  const text = late ? laterText : now.text;
  const dot = late ? laterDot : now.dot;
  return (
    <div role="status" aria-live="polite" className={cx("flex items-center gap-2 text-xs text-text-2", className)}>
      <span
        aria-hidden
        className={cx(
          "size-2 rounded-full",
          dot === "grey" && "bg-text-3",
          dot === "ok" && "bg-ok",
          dot === "busy" && "animate-pulse bg-accent",
        )}
      />
      <span className="truncate">{text}</span>
    </div>
  );
}

import { useEffect, useState } from "react";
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

/** The value as it was until the frame after it changed. */
function useFromNextFrame<T>(value: T): T {
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (Object.is(shown, value)) return;
    const frame = requestAnimationFrame(() => setShown(value));
    return () => cancelAnimationFrame(frame);
  }, [value, shown]);
  return shown;
}

/**
 * `late`: the change is drawn a frame after the rest of the page's. Once a frame changes more than
 * a few places, WebKit painting on the CPU paints one box around them all, and the sidebar's foot
 * with the workspace's counters above the list makes that box the whole window, list included.
 */
export function StatusLine({ className, late = false }: { className?: string; late?: boolean }) {
  const now = useStatus();
  // Followed only where asked, so that the others draw once per change.
  const laterText = useFromNextFrame(late ? now.text : "");
  const laterDot = useFromNextFrame(late ? now.dot : "grey");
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

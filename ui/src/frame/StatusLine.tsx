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

export function StatusLine({ className }: { className?: string }) {
  const { text, dot } = useStatus();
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

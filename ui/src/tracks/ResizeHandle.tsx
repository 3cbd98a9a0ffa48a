import type { PointerEvent as ReactPointerEvent } from "react";
import { rootPx } from "../widgets/useWindowRows";
import { defaultWidths, minColumnWidth, type ColumnId } from "./columns";

const keySteps: Record<string, number> = { ArrowLeft: -10, ArrowRight: 10 };

/** A column's edge: dragged, or focused and moved with the arrow keys (Shift for bigger steps); Home or a double click restores it. */
export function ResizeHandle({
  column,
  width,
  onChange,
}: {
  column: { id: ColumnId; label: string };
  width?: number;
  onChange: (next: (w: number) => number) => void;
}) {
  const change = (next: (w: number) => number) => onChange((w) => Math.max(minColumnWidth, next(w)));
  const start = (e: ReactPointerEvent<HTMLSpanElement>) => {
    e.preventDefault();
    e.stopPropagation();
    let x = e.clientX;
    const scale = 16 / rootPx();
    document.body.classList.add("col-resizing");
    const move = (ev: PointerEvent) => {
      const d = (ev.clientX - x) * scale;
      change((w) => w + d);
      x = ev.clientX;
    };
    const up = () => {
      document.body.classList.remove("col-resizing");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const step = keySteps[e.key];
    if (step !== undefined) change((w) => w + step * (e.shiftKey ? 4 : 1));
    else if (e.key === "Home") change(() => defaultWidths[column.id]);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <span
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={`Ajustar ancho de ${column.label}`}
      aria-valuenow={width}
      aria-valuemin={minColumnWidth}
      title="Arrastra para ajustar · doble clic para restablecer"
      onPointerDown={start}
      onKeyDown={onKeyDown}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => {
        e.stopPropagation();
        change(() => defaultWidths[column.id]);
      }}
      className="absolute top-1 right-0 bottom-1 w-1.5 cursor-col-resize rounded-full hover:bg-accent-ring focus-visible:bg-accent-ring"
    />
  );
}

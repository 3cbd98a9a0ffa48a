import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { cx } from "../lib/cx";
import { lastPointer, shiftAwayFrom } from "../lib/pointer";

const tabbable = "a[href], button, input, select, textarea, [tabindex]";

// The controls Tab stops at, in order.
function tabStops(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(tabbable)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest("[hidden], [inert]"),
  );
}

// The engine lets Tab out of a modal dialog, to the page and to the dialog itself, before it comes
// back: the last control leads to the first and the first back to the last instead.
function loopTab(e: React.KeyboardEvent, dialog: HTMLDialogElement) {
  // A dialog opened from this one is portalled out of it, but its keys still bubble here.
  if (!dialog.contains(e.target as Node)) return;
  const stops = tabStops(dialog);
  if (!stops.length) return;
  const at = document.activeElement as HTMLElement | null;
  const astray = !at || at === dialog || !dialog.contains(at);
  const next = e.shiftKey ? stops[stops.length - 1] : stops[0];
  if (astray || at === (e.shiftKey ? stops[0] : stops[stops.length - 1])) {
    e.preventDefault();
    next.focus();
  }
}

// A native modal dialog at the document root: it sits in the top layer above every glass panel,
// takes focus, keeps Tab inside and gives it back when it closes.
export function Modal({
  label,
  onClose,
  children,
  className,
  initialFocus,
  keepFromPointer,
}: {
  label: string;
  onClose: () => void;
  children: ReactNode;
  className?: string;
  initialFocus?: RefObject<HTMLElement | null>;
  /** An element (the confirming button) that must not open under the pointer. */
  keepFromPointer?: RefObject<HTMLElement | null>;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const [shift, setShift] = useState(0);

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const before = document.activeElement as HTMLElement | null;
    if (!dialog.open) dialog.showModal();
    initialFocus?.current?.focus();
    const guarded = keepFromPointer?.current;
    if (guarded) setShift(shiftAwayFrom(guarded.getBoundingClientRect(), lastPointer(), window.innerHeight));
    return () => {
      if (dialog.open) dialog.close();
      if (before?.isConnected) before.focus();
    };
  }, [initialFocus, keepFromPointer]);

  const outside = (e: React.MouseEvent<HTMLDialogElement>) => {
    if (e.target !== ref.current) return;
    const r = ref.current.getBoundingClientRect();
    if (e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom) onClose();
  };

  return createPortal(
    <dialog
      ref={ref}
      aria-label={label}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
      onKeyDown={(e) => {
        if (e.key === "Tab" && ref.current) loopTab(e, ref.current);
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }}
      onClick={outside}
      style={shift ? { translate: `0 ${shift}px` } : undefined}
      className={cx(
        "relative m-auto max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] max-w-lg overflow-auto rounded-3xl p-5",
        "border border-line bg-bg-2 text-text shadow-(--shadow)",
        "backdrop:bg-black/50 backdrop:backdrop-blur-sm",
        className,
      )}
    >
      {children}
    </dialog>,
    document.body,
  );
}

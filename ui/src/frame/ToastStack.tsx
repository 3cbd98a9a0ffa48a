import { CircleCheck, CircleX, Info, X } from "lucide-react";
import { useAppStore, type ToastKind } from "../store/appStore";
import { useDesk } from "../lib/useMedia";
import { cx } from "../widgets";

const icons: Record<ToastKind, { icon: typeof Info; className: string }> = {
  ok: { icon: CircleCheck, className: "text-ok" },
  error: { icon: CircleX, className: "text-bad" },
  info: { icon: Info, className: "text-accent" },
};

export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  const dismiss = useAppStore((s) => s.dismissToast);
  // Beside the open detail panel, never over its footer.
  const panelOpen = useAppStore((s) => s.view === "overview" && s.openTrackId !== null);
  const besidePanel = useDesk() && panelOpen;
  return (
    <div
      aria-live="polite"
      className={cx(
        "pointer-events-none fixed inset-x-3 z-50 flex flex-col gap-2",
        "tab:left-auto tab:right-5 tab:w-[min(22.5rem,calc(100vw-2.5rem))]",
        besidePanel && "tab:right-[26.25rem]",
      )}
      style={{ bottom: "calc(var(--dock-h, 0px) + 0.75rem)" }}
    >
      {toasts.map((t) => {
        const { icon: Icon, className } = icons[t.kind];
        return (
          <div key={t.id} className="glass-strong pointer-events-auto flex items-start gap-2.5 rounded-2xl px-3 py-2.5">
            <Icon size={18} aria-hidden className={cx("mt-0.5 shrink-0", className)} />
            <p className="selectable min-w-0 flex-1 text-sm break-words">{t.text}</p>
            <button
              type="button"
              aria-label="Cerrar aviso"
              onClick={() => dismiss(t.id)}
              className="shrink-0 rounded-lg p-0.5 text-text-2 hover:text-text"
            >
              <X size={16} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}

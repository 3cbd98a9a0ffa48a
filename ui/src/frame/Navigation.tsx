import { History, LayoutGrid, LibraryBig, Settings } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { useAppStore, type View } from "../store/appStore";
import { cx } from "../widgets";
import { StatusLine } from "./StatusLine";

export const views: { id: View; label: string; icon: LucideIcon }[] = [
  { id: "overview", label: "Inicio", icon: LayoutGrid },
  { id: "library", label: "Biblioteca", icon: LibraryBig },
  { id: "history", label: "Historial", icon: History },
  { id: "settings", label: "Ajustes", icon: Settings },
];

export function Logo({ size = 28 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden>
      <defs>
        <linearGradient id="velmora-logo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="var(--accent-bright)" />
          <stop offset="1" stopColor="var(--accent-2)" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="16" fill="var(--glass-hover)" />
      <path
        d="M16 18l16 30 16-30"
        fill="none"
        stroke="url(#velmora-logo)"
        strokeWidth="7"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function useNav() {
  const view = useAppStore((s) => s.view);
  const count = useAppStore((s) => s.tracks.length);
  const setView = useAppStore((s) => s.setView);
  return views.map((v) => ({
    ...v,
    current: view === v.id,
    badge: v.id === "overview" && count > 0 ? count : null,
    go: () => setView(v.id),
  }));
}

export function Sidebar() {
  const entries = useNav();
  return (
    <aside className="glass-strong fixed inset-y-3 left-3 z-20 flex w-[13.5rem] flex-col rounded-3xl p-4">
      <div className="mb-6 flex items-center gap-2.5 px-1">
        <Logo />
        <span className="text-base font-semibold tracking-tight">Velmora</span>
      </div>
      <nav aria-label="Secciones" className="flex flex-col gap-1">
        {entries.map(({ id, label, icon: Icon, current, badge, go }) => (
          <button
            key={id}
            type="button"
            aria-current={current ? "page" : undefined}
            onClick={go}
            className={cx(
              "relative flex h-10 items-center gap-3 rounded-xl px-3 text-sm transition",
              current ? "bg-accent-soft text-accent" : "text-text-2 hover:bg-glass-hover hover:text-text",
            )}
          >
            {current && <span aria-hidden className="absolute left-0 h-5 w-1 rounded-full bg-accent" />}
            <Icon size={17} aria-hidden />
            <span className="flex-1 text-left">{label}</span>
            {badge !== null && (
              <span className="rounded-full bg-glass-hover px-2 text-xs text-text-2">{badge}</span>
            )}
          </button>
        ))}
      </nav>
      <StatusLine className="mt-auto px-1" late />
    </aside>
  );
}

export function BottomNav() {
  const entries = useNav();
  return (
    <nav aria-label="Secciones" className="flex pb-[env(safe-area-inset-bottom)]">
      {entries.map(({ id, label, icon: Icon, current, badge, go }) => (
        <button
          key={id}
          type="button"
          aria-current={current ? "page" : undefined}
          onClick={go}
          className={cx(
            "relative flex flex-1 flex-col items-center gap-0.5 py-2 text-[0.6875rem] transition",
            current ? "text-accent" : "text-text-2",
          )}
        >
          {current && <span aria-hidden className="absolute top-0 h-0.5 w-8 rounded-full bg-accent" />}
          <span className="relative">
            <Icon size={19} aria-hidden />
            {badge !== null && (
              <span className="absolute -top-1.5 left-3.5 rounded-full bg-accent px-1 text-[0.625rem] text-on-accent">
                {badge}
              </span>
            )}
          </span>
          {label}
        </button>
      ))}
    </nav>
  );
}

import type { LucideIcon, LucideProps } from "lucide-react";
import { Check, Minus, Search } from "lucide-react";
import type React from "react";
import { memo } from "react";
import type { ButtonHTMLAttributes, InputHTMLAttributes, ReactNode } from "react";
import { confidenceLabels } from "../lib/format";
import type { Confidence } from "../lib/types";

import { cx } from "../lib/cx";
export { cx };

/** A lucide icon drawn again only when its props change: building its SVG is a large share of a re-render. */
export const Glyph = memo(function Glyph({ icon: Icon, ...props }: LucideProps & { icon: LucideIcon }) {
  return <Icon {...props} />;
});

/** A long list's panel with its shadows drawn around it rather than under it: the child is the
 *  "glass-flat shadow-strips" panel, as large and as round as this box. */
export function ShadowStrips({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div className={cx("shadow-strips-host", className)}>
      {[0, 1, 2, 3, 4].map((k) => (
        <div key={k} aria-hidden className="shadow-strip" />
      ))}
      {children}
    </div>
  );
}

type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";

const variantClass: Record<ButtonVariant, string> = {
  primary:
    "bg-accent text-on-accent disabled:bg-glass-hover disabled:text-text-3 hover:enabled:bg-accent-bright",
  secondary: "glass text-text hover:enabled:border-accent-ring",
  ghost: "text-text-2 hover:enabled:text-text hover:enabled:bg-glass",
  danger: "text-bad hover:enabled:bg-bad-soft",
};

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  variant?: ButtonVariant;
  size?: "md" | "sm";
  icon?: LucideIcon;
  ref?: React.Ref<HTMLButtonElement>;
}

export function Button({ variant = "secondary", size = "md", icon: Icon, className, children, ...rest }: ButtonProps) {
  return (
    <button
      type="button"
      className={cx(
        "inline-flex shrink-0 items-center justify-center gap-2 rounded-xl font-medium whitespace-nowrap transition",
        "hover:enabled:-translate-y-px active:enabled:scale-[0.98] disabled:cursor-not-allowed",
        size === "md" ? "h-10 px-4 text-sm" : "h-8 px-3 text-xs",
        variantClass[variant],
        className,
      )}
      {...rest}
    >
      {Icon && <Glyph icon={Icon} size={size === "md" ? 16 : 14} aria-hidden />}
      {children}
    </button>
  );
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  icon: LucideIcon;
  label: string;
  active?: boolean;
  spin?: boolean;
}

// Dimmed when disabled by the glyph's colour, not the button's opacity: in WebKit a change of
// opacity redraws far more than the button, some 50 ms of a tick that empties the selection.
export function IconButton({ icon: Icon, label, active, spin, className, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={cx(
        "inline-flex size-9 shrink-0 items-center justify-center rounded-xl transition disabled:text-text-2/40",
        active ? "bg-accent-soft text-accent" : "text-text-2 hover:enabled:bg-glass-hover hover:enabled:text-text",
        className,
      )}
      {...rest}
    >
      <Glyph icon={Icon} size={17} aria-hidden className={spin ? "animate-spin" : undefined} />
    </button>
  );
}

const badgeColours: Record<Confidence, string> = {
  high: "text-ok bg-ok-soft",
  medium: "text-warn bg-warn-soft",
  low: "text-bad bg-bad-soft",
  none: "text-text-3 bg-glass",
};

export function ConfidenceBadge({
  value,
  score,
  basis,
}: {
  value: Confidence;
  score?: number | null;
  basis?: string[];
}) {
  return (
    <span
      className={cx("inline-flex items-center gap-1.5 rounded-full px-2 py-0.5 text-xs font-medium", badgeColours[value])}
      title={basis && basis.length ? basis.join("\n") : undefined}
    >
      <span className="size-1.5 rounded-full bg-current" aria-hidden />
      {confidenceLabels[value]}
      {score != null && <span className="opacity-80">{score}%</span>}
    </span>
  );
}

export function TextInput({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return (
    <input
      className={cx(
        "h-9 w-full min-w-0 rounded-xl border border-line bg-glass px-3 text-sm text-text outline-none",
        "placeholder:text-text-3 focus:border-accent-ring disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
}

export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <label className="flex min-w-0 flex-col gap-1.5">
        <span className="text-xs font-medium text-text-2">{label}</span>
        {children}
      </label>
      {hint && <span className="text-xs text-text-3">{hint}</span>}
    </div>
  );
}

export function Toggle({
  checked,
  onChange,
  label,
  description,
  disabled,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: string;
  description?: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className="flex w-full items-center justify-between gap-4 py-3 text-left disabled:cursor-not-allowed disabled:opacity-50"
    >
      <span className="min-w-0">
        <span className="block text-sm text-text">{label}</span>
        {description && <span className="block text-xs text-text-2">{description}</span>}
      </span>
      <span
        aria-hidden
        className={cx(
          "relative h-5 w-9 shrink-0 rounded-full transition",
          checked ? "bg-accent" : "bg-glass-hover border border-line",
        )}
      >
        <span
          className={cx(
            "absolute top-0.5 size-4 rounded-full bg-white shadow transition-all",
            checked ? "left-[1.125rem]" : "left-0.5",
          )}
        />
      </span>
    </button>
  );
}

export function Checkbox({
  checked,
  indeterminate,
  onChange,
  label,
  tabIndex,
}: {
  checked: boolean;
  indeterminate?: boolean;
  onChange: (e: React.MouseEvent) => void;
  label: string;
  tabIndex?: number;
}) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={indeterminate ? "mixed" : checked}
      aria-label={label}
      tabIndex={tabIndex}
      onClick={(e) => {
        e.stopPropagation();
        onChange(e);
      }}
      className={cx(
        "inline-flex size-4 shrink-0 items-center justify-center rounded-[5px] border transition",
        checked || indeterminate ? "border-accent bg-accent text-on-accent" : "border-line bg-glass",
      )}
    >
      {indeterminate ? <Glyph icon={Minus} size={12} strokeWidth={3} /> : checked ? <Glyph icon={Check} size={12} strokeWidth={3} /> : null}
    </button>
  );
}

// Memoised: the workspace draws again on every tick, and a select's options would be written again each time.
export const Select = memo(function Select({
  label,
  value,
  onChange,
  options,
  all,
  labels,
  className,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  options: string[];
  all?: string;
  labels?: Record<string, string> | ((v: string) => string);
  className?: string;
}) {
  const show = (v: string) => (typeof labels === "function" ? labels(v) : labels?.[v] ?? v);
  return (
    <select
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className={cx(
        "h-9 min-w-0 rounded-xl border border-line bg-bg-2 px-2.5 text-sm text-text outline-none focus:border-accent-ring",
        className,
      )}
    >
      {all !== undefined && <option value="">{all}</option>}
      {options.map((v) => (
        <option key={v} value={v}>
          {show(v)}
        </option>
      ))}
    </select>
  );
});

export function PageHeader({ title, subtitle, actions }: { title: string; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="mb-5 flex flex-wrap items-end justify-between gap-3">
      <div className="min-w-0">
        <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
        {subtitle && <p className="text-sm text-text-2">{subtitle}</p>}
      </div>
      {actions && <div className="flex items-center gap-2">{actions}</div>}
    </header>
  );
}

export function EmptyState({
  icon: Icon,
  title,
  text,
  action,
}: {
  icon: LucideIcon;
  title: string;
  text: string;
  action?: ReactNode;
}) {
  return (
    <div className="glass mx-auto flex max-w-md flex-col items-center gap-3 rounded-3xl px-6 py-10 text-center">
      <span className="flex size-14 items-center justify-center rounded-2xl bg-accent-soft text-accent">
        <Icon size={26} aria-hidden />
      </span>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-text-2">{text}</p>
      {action}
    </div>
  );
}

export function ProgressBar({ value, max }: { value: number; max: number }) {
  const pct = max > 0 ? Math.min(100, (value / max) * 100) : 0;
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={value}
      className="h-1.5 w-full overflow-hidden rounded-full bg-glass-hover"
    >
      {/* Slid rather than widened: the move is the compositor's, not a layout of every frame. */}
      <div
        className="h-full rounded-full bg-accent transition-transform duration-300"
        style={{ transform: `translateX(${pct - 100}%)` }}
      />
    </div>
  );
}

export function Panel({
  title,
  description,
  children,
  className,
}: {
  title?: string;
  description?: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={cx("glass rounded-2xl px-4 py-3", className)}>
      {title && <h2 className="pt-1 text-sm font-semibold">{title}</h2>}
      {description && <p className="text-xs text-text-2">{description}</p>}
      <div className="divide-y divide-line-soft">{children}</div>
    </section>
  );
}

export function SearchBox({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  const typed = (e: React.ChangeEvent<HTMLInputElement>) => {
    // The field is laid out on its own before the list it narrows changes: WebKit lays a text
    // field out apart from the page, but one that waits for the same layout as the list makes
    // that a layout of the whole page, and the rows are painted again whole (most of a keystroke
    // over 10,000 tracks).
    void e.currentTarget.offsetWidth;
    onChange(e.target.value);
  };
  return (
    <div className="relative min-w-[12rem] flex-1">
      <Glyph icon={Search} size={15} aria-hidden className="absolute top-1/2 left-3 -translate-y-1/2 text-text-3" />
      <TextInput aria-label={label} placeholder={label} value={value} onChange={typed} className="pl-9" />
    </div>
  );
}

import { AlertTriangle, Copy, Loader2, Pause, Play } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { isDesktop } from "../lib/bridge";
import { statusLabels } from "../lib/format";
import { camelotOf, keyName } from "../lib/keys";
import type { TagKey, TrackInfo } from "../lib/types";
import { isPlayable, usePlayerStore } from "../store/playerStore";
import { ArtworkImage } from "../widgets/ArtworkImage";
import { ConfidenceBadge, Glyph, cx } from "../widgets";

export type EditHandler = (track: TrackInfo, field: TagKey, text: string) => void;

export const playLabel = (t: TrackInfo) =>
  t.proposed.artist && t.proposed.title ? `${t.proposed.artist} — ${t.proposed.title}` : t.file_name;

/** Cells are editors only while editing is allowed and the track is not busy or done. */
export const editable = (t: TrackInfo, allowed: boolean) =>
  allowed && t.status !== "analyzing" && t.status !== "processing" && t.status !== "done";

export function InlineCell({
  owner,
  value,
  label,
  muted,
  numeric,
  onCommit,
  className,
  tabIndex,
}: {
  /** Whose value this is (the track id): a list that reuses its rows hands a cell to another track. */
  owner?: string;
  value: string | null;
  label: string;
  muted?: boolean;
  numeric?: boolean;
  onCommit: (text: string) => void;
  className?: string;
  tabIndex?: number;
}) {
  // What was typed, and for which track and value. A new value from outside, or another track in
  // this cell, starts again from the value; only a cell holding typed text is drawn a second time.
  const [draft, setDraft] = useState<{ owner?: string; value: string | null; text: string } | null>(null);
  const stale = draft !== null && (draft.owner !== owner || draft.value !== value);
  if (stale) setDraft(null);
  const text = draft && !stale ? draft.text : (value ?? "");
  const cancelled = useRef(false);
  // A typed edit not yet committed, with the commit of the track it was typed for.
  const pending = useRef<{ text: string; base: string; commit: (text: string) => void } | null>(null);
  // What the field's handlers read, as of the last drawing.
  const now = useRef({ owner, value, text, onCommit });
  now.current = { owner, value, text, onCommit };
  useLayoutEffect(
    () => () => {
      // The cell leaves its track (scrolled away, sorted elsewhere) while being edited: keep the edit.
      const p = pending.current;
      pending.current = null;
      if (p && p.text.trim() !== p.base) p.commit(p.text.trim());
    },
    [owner],
  );
  // The text is written into the field here rather than held by React: React writes a held
  // field's name and value attributes again whenever it draws it, and a sort or a search draws
  // every field of the rows on screen.
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (field.current && field.current.value !== text) field.current.value = text;
  }, [text]);
  const input = useMemo(
    () => (
      <input
        ref={field}
        aria-label={label}
        tabIndex={tabIndex}
        placeholder="—"
        inputMode={numeric ? "numeric" : undefined}
        onChange={(e) => {
          const { owner, value, onCommit } = now.current;
          setDraft({ owner, value, text: e.target.value });
          pending.current = { text: e.target.value, base: value ?? "", commit: onCommit };
        }}
        onClick={(e) => e.stopPropagation()}
        onBlur={() => {
          pending.current = null;
          if (cancelled.current) {
            cancelled.current = false;
            return;
          }
          const { value, text, onCommit } = now.current;
          const trimmed = text.trim();
          if (trimmed !== (value ?? "")) onCommit(trimmed);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          else if (e.key === "Escape") {
            e.stopPropagation();
            cancelled.current = true;
            pending.current = null;
            setDraft(null);
            e.currentTarget.blur();
          }
        }}
        className={cx(
          "h-8 w-full min-w-0 truncate rounded-lg border border-transparent bg-transparent px-2 text-sm outline-none",
          "placeholder:text-text-3 hover:border-line focus:border-accent-ring focus:bg-glass",
          muted ? "text-text-2" : "text-text",
          className,
        )}
      />
    ),
    [label, tabIndex, numeric, muted, className],
  );
  return input;
}

export function PlainCell({ value, muted }: { value: string | null; muted?: boolean }) {
  return (
    <span className={cx("block truncate px-2 text-sm", muted || !value ? "text-text-2" : "text-text")} title={value ?? undefined}>
      {value || "—"}
    </span>
  );
}

export function keyTooltip(key: string | null): string | undefined {
  if (!key || !key.trim()) return undefined;
  const code = camelotOf(key);
  return `${keyName(key)}${code ? ` · Camelot ${code}` : ""}`;
}

export function KeyCell({
  track,
  edit,
  onCommit,
  tabIndex,
}: {
  track: TrackInfo;
  edit: boolean;
  onCommit: (text: string) => void;
  tabIndex?: number;
}) {
  const key = track.proposed.key;
  const code = camelotOf(key);
  return (
    <span className="flex min-w-0 items-center" title={keyTooltip(key)}>
      {edit ? <InlineCell owner={track.id} value={key} label="Tono" onCommit={onCommit} tabIndex={tabIndex} /> : <PlainCell value={key} />}
      {code && <span className="shrink-0 pr-1 text-[0.6875rem] text-text-3">{code}</span>}
    </span>
  );
}

export function StatusText({ track }: { track: TrackInfo }) {
  const colour =
    track.status === "done"
      ? "text-ok"
      : track.status === "failed"
        ? "text-bad"
        : track.status === "analyzing" || track.status === "processing"
          ? "text-accent"
          : "text-text-2";
  return (
    <span className={cx("inline-flex min-w-0 items-center gap-1 text-xs", colour)} title={track.error ?? undefined}>
      {track.status === "failed" && <Glyph icon={AlertTriangle} size={12} aria-hidden />}
      <span className="truncate">{statusLabels[track.status]}</span>
    </span>
  );
}

export function ConfidenceCell({ track }: { track: TrackInfo }) {
  if (track.status === "analyzing") {
    return <span role="img" aria-label="Analizando" className="shimmer inline-block h-5 w-20 rounded-full" />;
  }
  return <ConfidenceBadge value={track.confidence} score={track.match_score} basis={track.match_basis} />;
}

export function FileCell({ track, statusInline }: { track: TrackInfo; statusInline?: boolean }) {
  const renamed = track.proposed_file_name && track.proposed_file_name !== track.file_name;
  return (
    <span className="flex min-w-0 flex-col px-2">
      <span className="selectable truncate text-sm" title={track.file_name}>
        {track.file_name}
      </span>
      <span className="flex min-w-0 items-center gap-1.5 text-xs text-text-3">
        {statusInline && track.status !== "pending" && track.status !== "ready" && <StatusText track={track} />}
        {track.duplicate_group && (
          <span className="inline-flex shrink-0 items-center text-warn" title={track.duplicate_reason ?? "Posible duplicado"}>
            <Glyph icon={Copy} size={11} aria-hidden /> Duplicado
          </span>
        )}
        {renamed ? (
          <span className="truncate text-accent" title={track.proposed_file_name!}>
            → {track.proposed_file_name}
          </span>
        ) : (
          <span className="uppercase">{track.ext}</span>
        )}
      </span>
    </span>
  );
}

function ProgressRing({ size }: { size: number }) {
  const time = usePlayerStore((s) => s.time);
  const duration = usePlayerStore((s) => s.duration);
  const r = size / 2 - 1.5;
  const c = 2 * Math.PI * r;
  const part = duration > 0 ? Math.min(1, time / duration) : 0;
  return (
    <svg width={size} height={size} className="pointer-events-none absolute inset-0 -rotate-90" aria-hidden>
      <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--accent)" strokeOpacity={0.18} strokeWidth={2} />
      <circle
        cx={size / 2}
        cy={size / 2}
        r={r}
        fill="none"
        stroke="var(--accent)"
        strokeWidth={2}
        strokeDasharray={c}
        strokeDashoffset={c * (1 - part)}
        style={{ transition: "stroke-dashoffset 250ms linear" }}
      />
    </svg>
  );
}

export function PlayButton({ track, size, tabIndex }: { track: TrackInfo; size: number; tabIndex?: number }) {
  // One subscription per row, as bits: loaded 1, playing 2, loading 4.
  const state = usePlayerStore((s) => (s.trackId !== track.id ? 0 : 1 | (s.playing ? 2 : 0) | (s.loading ? 4 : 0)));
  const loaded = state > 0;
  const playing = (state & 2) !== 0;
  const loading = (state & 4) !== 0;
  const toggle = usePlayerStore.getState().toggle;
  const playable = isPlayable(track.ext);
  return (
    <span className="group relative inline-flex shrink-0" style={{ width: size, height: size }}>
      <ArtworkImage trackId={track.id} hasArtwork={track.artwork_source != null} size={size} />
      {isDesktop && playable && (
        <button
          type="button"
          aria-label={`${playing ? "Pausar" : "Escuchar"} ${track.file_name}`}
          tabIndex={tabIndex}
          onClick={(e) => {
            e.stopPropagation();
            void toggle(track.id, playLabel(track));
          }}
          className={cx(
            "absolute inset-0 flex items-center justify-center rounded-lg bg-black/45 text-white transition",
            loaded ? "opacity-100" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
          )}
        >
          {loading ? (
            <Glyph icon={Loader2} size={16} className="animate-spin" aria-hidden />
          ) : playing ? (
            <Glyph icon={Pause} size={16} aria-hidden />
          ) : (
            <Glyph icon={Play} size={16} aria-hidden />
          )}
        </button>
      )}
      {isDesktop && !playable && (
        <span className="absolute inset-0" title="Este formato no se puede escuchar en la app (AIFF)" />
      )}
      {loaded && <ProgressRing size={size} />}
    </span>
  );
}

import { ArrowDown, ArrowUp, ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { TagKey, TrackInfo } from "../lib/types";
import { useNarrow } from "../lib/useMedia";
import type { Sort, SortKey } from "../workspace/logic";
import { Checkbox, cx } from "../widgets";
import {
  ConfidenceCell,
  FileCell,
  InlineCell,
  KeyCell,
  PlainCell,
  PlayButton,
  StatusText,
  editable,
  type EditHandler,
} from "./cells";
import { columnLayout, columns, defaultWidths, minColumnWidth, readWidths, writeWidths, type ColumnId, type Widths } from "./columns";

export interface TrackListProps {
  tracks: TrackInfo[];
  selected: Set<string>;
  sort: Sort;
  openId: string | null;
  editAllowed: boolean;
  onSort: (key: SortKey) => void;
  onToggle: (id: string) => void;
  onToggleAll: () => void;
  onOpen: (id: string) => void;
  onEdit: EditHandler;
}

function selectAllState(tracks: TrackInfo[], selected: Set<string>) {
  const n = tracks.filter((t) => selected.has(t.id)).length;
  return { all: tracks.length > 0 && n === tracks.length, some: n > 0 && n < tracks.length };
}

function TagCell({
  track,
  field,
  label,
  edit,
  onEdit,
  muted,
  numeric,
}: {
  track: TrackInfo;
  field: TagKey;
  label: string;
  edit: boolean;
  onEdit: EditHandler;
  muted?: boolean;
  numeric?: boolean;
}) {
  const value = track.proposed[field];
  return edit ? (
    <InlineCell value={value} label={label} muted={muted} numeric={numeric} onCommit={(v) => onEdit(track, field, v)} />
  ) : (
    <PlainCell value={value} muted={muted} />
  );
}

const rootPx = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;

function useTableWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth((el.clientWidth * 16) / rootPx());
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return width;
}

function ResizeHandle({
  label,
  onDrag,
  onReset,
}: {
  label: string;
  onDrag: (deltaPx: number) => void;
  onReset: () => void;
}) {
  const start = (e: ReactPointerEvent<HTMLSpanElement>) => {
    e.preventDefault();
    e.stopPropagation();
    let x = e.clientX;
    const scale = 16 / rootPx();
    document.body.classList.add("col-resizing");
    const move = (ev: PointerEvent) => {
      onDrag((ev.clientX - x) * scale);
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
  return (
    <span
      role="separator"
      aria-orientation="vertical"
      aria-label={`Ajustar ancho de ${label}`}
      title="Arrastra para ajustar · doble clic para restablecer"
      onPointerDown={start}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => {
        e.stopPropagation();
        onReset();
      }}
      className="absolute top-1 right-0 bottom-1 w-1.5 cursor-col-resize rounded-full hover:bg-accent-ring"
    />
  );
}

export function TrackTable(p: TrackListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [widths, setWidths] = useState<Widths>(readWidths);
  const available = useTableWidth(ref);
  const layout = useMemo(() => columnLayout(widths, available), [widths, available]);
  const shown = new Set<ColumnId>(layout.visible);
  const { all, some } = selectAllState(p.tracks, p.selected);

  const changeWidth = (id: ColumnId, next: (w: number) => number) =>
    setWidths((w) => {
      const out = { ...w, [id]: Math.max(minColumnWidth, next(w[id])) };
      writeWidths(out);
      return out;
    });

  const grid = { gridTemplateColumns: layout.template };
  return (
    <div ref={ref} role="table" aria-label="Canciones importadas" className="glass overflow-hidden rounded-2xl">
      <div role="row" className="grid items-center border-b border-line px-1 text-xs text-text-2" style={grid}>
        <span role="columnheader" className="flex justify-center">
          <Checkbox checked={all} indeterminate={some} onChange={p.onToggleAll} label="Seleccionar todas" />
        </span>
        <span role="columnheader" />
        {columns
          .filter((c) => shown.has(c.id))
          .map((c) => {
            const current = p.sort.key === c.id;
            return (
              <span
                key={c.id}
                role="columnheader"
                aria-sort={current ? (p.sort.dir === 1 ? "ascending" : "descending") : undefined}
                className="relative flex h-10 min-w-0 items-center"
              >
                {c.sortable ? (
                  <button
                    type="button"
                    onClick={() => p.onSort(c.id as SortKey)}
                    className={cx("flex min-w-0 items-center gap-1 px-2 hover:text-text", current && "text-text")}
                  >
                    <span className="truncate">{c.label}</span>
                    {current && (p.sort.dir === 1 ? <ArrowUp size={12} aria-hidden /> : <ArrowDown size={12} aria-hidden />)}
                  </button>
                ) : (
                  <span className="truncate px-2">{c.label}</span>
                )}
                <ResizeHandle
                  label={c.label}
                  onDrag={(d) => changeWidth(c.id, (w) => w + d)}
                  onReset={() => changeWidth(c.id, () => defaultWidths[c.id])}
                />
              </span>
            );
          })}
        <span role="columnheader" />
      </div>
      <div role="rowgroup">
        {p.tracks.map((t) => {
          const edit = editable(t, p.editAllowed);
          const open = p.openId === t.id;
          const cell = (id: ColumnId, node: React.ReactNode) =>
            shown.has(id) && (
              <span role="cell" className="min-w-0">
                {node}
              </span>
            );
          return (
            <div
              key={t.id}
              role="row"
              onClick={() => p.onOpen(t.id)}
              className={cx(
                "track-row group grid h-[3.375rem] cursor-pointer items-center border-b border-line-soft px-1 last:border-b-0",
                open ? "bg-accent-soft" : p.selected.has(t.id) ? "bg-glass" : "hover:bg-glass",
              )}
              style={grid}
            >
              <span role="cell" className="flex justify-center">
                <Checkbox checked={p.selected.has(t.id)} onChange={() => p.onToggle(t.id)} label={`Seleccionar ${t.file_name}`} />
              </span>
              <span role="cell">
                <PlayButton track={t} size={36} />
              </span>
              {cell("file", <FileCell track={t} statusInline={!shown.has("status")} />)}
              {cell("artist", <TagCell track={t} field="artist" label="Artista" edit={edit} onEdit={p.onEdit} />)}
              {cell("title", <TagCell track={t} field="title" label="Título" edit={edit} onEdit={p.onEdit} />)}
              {cell("genre", <TagCell track={t} field="genre" label="Género" edit={edit} onEdit={p.onEdit} muted />)}
              {cell("year", <TagCell track={t} field="year" label="Año" edit={edit} onEdit={p.onEdit} muted numeric />)}
              {cell("bpm", <TagCell track={t} field="bpm" label="BPM" edit={edit} onEdit={p.onEdit} muted numeric />)}
              {cell("key", <KeyCell track={t} edit={edit} onCommit={(v) => p.onEdit(t, "key", v)} />)}
              {cell("confidence", <span className="px-2"><ConfidenceCell track={t} /></span>)}
              {cell("status", <span className="px-2"><StatusText track={t} /></span>)}
              <span role="cell" className={cx("flex justify-center", open ? "text-accent" : "text-text-3 opacity-0 group-hover:opacity-100")}>
                <ChevronRight size={16} aria-hidden className={open ? "opacity-100" : undefined} />
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function TrackCardList(p: TrackListProps) {
  const { all, some } = selectAllState(p.tracks, p.selected);
  return (
    <div>
      <div className="mb-2 flex items-center gap-2 px-1 text-sm text-text-2">
        <Checkbox checked={all} indeterminate={some} onChange={p.onToggleAll} label="Seleccionar todas" />
        <span>Seleccionar todas</span>
        <span className="ml-auto text-xs">{p.tracks.length}</span>
      </div>
      <ul aria-label="Canciones importadas" className="flex flex-col gap-2">
        {p.tracks.map((t) => {
          const edit = editable(t, p.editAllowed);
          const open = p.openId === t.id;
          const labelled = (label: string, node: React.ReactNode, wide?: boolean) => (
            <div className={cx("min-w-0", wide && "col-span-2")} onClick={(e) => e.stopPropagation()}>
              <span className="block px-2 text-[0.6875rem] text-text-3">{label}</span>
              {node}
            </div>
          );
          return (
            <li
              key={t.id}
              onClick={() => p.onOpen(t.id)}
              className={cx(
                "glass cursor-pointer rounded-2xl p-3",
                open ? "bg-accent-soft" : p.selected.has(t.id) && "bg-glass-hover",
              )}
            >
              <div className="flex items-center gap-2">
                <span
                  className="-m-2 flex items-center p-2"
                  onClick={(e) => {
                    e.stopPropagation();
                    p.onToggle(t.id);
                  }}
                >
                  <Checkbox checked={p.selected.has(t.id)} onChange={() => p.onToggle(t.id)} label={`Seleccionar ${t.file_name}`} />
                </span>
                <PlayButton track={t} size={44} />
                <span className="min-w-0 flex-1">
                  <FileCell track={t} />
                </span>
                <ChevronRight size={16} aria-hidden className={open ? "text-accent" : "text-text-3"} />
              </div>
              <div className="mt-2 grid grid-cols-4 gap-x-1 gap-y-1.5">
                {labelled("Artista", <TagCell track={t} field="artist" label="Artista" edit={edit} onEdit={p.onEdit} />, true)}
                {labelled("Título", <TagCell track={t} field="title" label="Título" edit={edit} onEdit={p.onEdit} />, true)}
                {labelled("Género", <TagCell track={t} field="genre" label="Género" edit={edit} onEdit={p.onEdit} muted />)}
                {labelled("Año", <TagCell track={t} field="year" label="Año" edit={edit} onEdit={p.onEdit} muted numeric />)}
                {labelled("BPM", <TagCell track={t} field="bpm" label="BPM" edit={edit} onEdit={p.onEdit} muted numeric />)}
                {labelled("Tono", <KeyCell track={t} edit={edit} onCommit={(v) => p.onEdit(t, "key", v)} />)}
              </div>
              <div className="mt-2 flex items-center justify-between">
                <ConfidenceCell track={t} />
                <StatusText track={t} />
              </div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** Cards while the window is up to 600 px wide, the table otherwise. */
export function TrackList(p: TrackListProps) {
  const narrow = useNarrow();
  useEffect(() => () => document.body.classList.remove("col-resizing"), []);
  return narrow ? <TrackCardList {...p} /> : <TrackTable {...p} />;
}

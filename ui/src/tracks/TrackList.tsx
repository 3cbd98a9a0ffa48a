import { ArrowDown, ArrowUp, ChevronRight } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { TagKey, TrackInfo } from "../lib/types";
import { useNarrow } from "../lib/useMedia";
import { countIn } from "../lib/trackPlaces";
import type { Sort, SortKey } from "../workspace/logic";
import { Checkbox, ShadowStrips, Glyph, cx } from "../widgets";
import { rootPx, useHeldSpace, useScrollRows, useWindowRows } from "../widgets/useWindowRows";
import { ConfidenceCell, FileCell, InlineCell, KeyCell, PlainCell, PlayButton, StatusText, editable, type EditHandler } from "./cells";
import { columnLayout, columns, readWidths, writeWidths, type ColumnId, type Widths } from "./columns";
import { ResizeHandle } from "./ResizeHandle";
import { useRowCursor } from "./useRowCursor";

export interface TrackListProps {
  tracks: TrackInfo[];
  selected: Set<string>;
  sort: Sort;
  openId: string | null;
  editAllowed: boolean;
  onSort: (key: SortKey) => void;
  onToggle: (id: string) => void;
  onToggleAll: () => void;
  onSelect: (ids: Set<string>) => void;
  onOpen: (id: string) => void;
  onEdit: EditHandler;
}

function selectAllState(tracks: TrackInfo[], selected: Set<string>) {
  const n = countIn(tracks, selected);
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
  tabIndex,
}: {
  track: TrackInfo;
  field: TagKey;
  label: string;
  edit: boolean;
  onEdit: EditHandler;
  muted?: boolean;
  numeric?: boolean;
  tabIndex?: number;
}) {
  const value = track.proposed[field];
  return edit ? (
    <InlineCell
      owner={track.id}
      value={value}
      label={label}
      muted={muted}
      numeric={numeric}
      tabIndex={tabIndex}
      onCommit={(v) => onEdit(track, field, v)}
    />
  ) : (
    <PlainCell value={value} muted={muted} />
  );
}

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

const rowRem = 3.375;
const pageRows = (box: HTMLElement | null) =>
  Math.max(1, Math.floor((box?.clientHeight || window.innerHeight) / (rowRem * rootPx())) - 1);

interface RowProps {
  track: TrackInfo;
  shown: ReadonlySet<ColumnId>;
  template: string;
  checked: boolean;
  open: boolean;
  edit: boolean;
  current: boolean;
  index: number;
  offset: number;
  onPick: (id: string, e: React.MouseEvent, toggles: boolean) => void;
  onEdit: EditHandler;
}

// A row draws again only when its own track, state or the layout changes, not for every tick elsewhere.
const TrackRow = memo(function TrackRow({ track: t, shown, template, checked, open, edit, current, index, offset, onPick, onEdit }: RowProps) {
  const cell = (id: ColumnId, node: React.ReactNode) =>
    shown.has(id) && (
      <span role="cell" className="min-w-0">
        {node}
      </span>
    );
  const tag = (field: TagKey, label: string, muted?: boolean, numeric?: boolean) => (
    <TagCell track={t} field={field} label={label} edit={edit} onEdit={onEdit} muted={muted} numeric={numeric} tabIndex={-1} />
  );
  return (
    <div
      role="row"
      aria-label={t.file_name}
      aria-rowindex={index + 2}
      data-row-id={t.id}
      tabIndex={current ? 0 : -1}
      onClick={(e) => onPick(t.id, e, false)}
      className={cx(
        "group absolute inset-x-0 top-0 grid h-[3.375rem] cursor-pointer items-center border-b border-line-soft px-1 outline-offset-[-2px]",
        open ? "bg-accent-soft" : checked ? "bg-glass" : "hover:bg-glass",
      )}
      style={{ gridTemplateColumns: template, transform: `translateY(${offset}px)` }}
    >
      <span role="cell" className="flex justify-center">
        <Checkbox checked={checked} tabIndex={-1} onChange={(e) => onPick(t.id, e, true)} label={`Seleccionar ${t.file_name}`} />
      </span>
      <span role="cell">
        <PlayButton track={t} size={36} tabIndex={-1} />
      </span>
      {cell("file", <FileCell track={t} statusInline={!shown.has("status")} />)}
      {cell("artist", tag("artist", "Artista"))}
      {cell("title", tag("title", "Título"))}
      {cell("genre", tag("genre", "Género", true))}
      {cell("year", tag("year", "Año", true, true))}
      {cell("bpm", tag("bpm", "BPM", true, true))}
      {cell("key", <KeyCell track={t} edit={edit} tabIndex={-1} onCommit={(v) => onEdit(t, "key", v)} />)}
      {cell(
        "confidence",
        <span className="px-2">
          <ConfidenceCell track={t} />
        </span>,
      )}
      {cell(
        "status",
        <span className="px-2">
          <StatusText track={t} />
        </span>,
      )}
      <span role="cell" className={cx("flex justify-center", open ? "text-accent" : "text-text-3 opacity-0 group-hover:opacity-100")}>
        <Glyph icon={ChevronRight} size={16} aria-hidden className={open ? "opacity-100" : undefined} />
      </span>
    </div>
  );
});

// Drawn again only when the sort, the layout or the state of the select-all box changes: not for
// every keystroke that narrows the rows under it.
const HeaderRow = memo(function HeaderRow({
  sort,
  all,
  some,
  template,
  shown,
  widths,
  onSort,
  onToggleAll,
  changeWidth,
}: {
  sort: Sort;
  all: boolean;
  some: boolean;
  template: string;
  shown: ReadonlySet<ColumnId>;
  widths: Widths;
  onSort: (key: SortKey) => void;
  onToggleAll: () => void;
  changeWidth: (id: ColumnId, next: (w: number) => number) => void;
}) {
  return (
    <div
      role="row"
      aria-rowindex={1}
      className="grid shrink-0 items-center overflow-hidden border-b border-line px-1 text-xs text-text-2 [scrollbar-gutter:stable]"
      style={{ gridTemplateColumns: template }}
    >
      <span role="columnheader" className="flex justify-center">
        <Checkbox checked={all} indeterminate={some} onChange={onToggleAll} label="Seleccionar todas" />
      </span>
      <span role="columnheader" />
      {columns
        .filter((c) => shown.has(c.id))
        .map((c) => {
          const current = sort.key === c.id;
          return (
            <span
              key={c.id}
              role="columnheader"
              aria-sort={current ? (sort.dir === 1 ? "ascending" : "descending") : undefined}
              className="relative flex h-8 min-w-0 items-center"
            >
              {c.sortable ? (
                <button
                  type="button"
                  onClick={() => onSort(c.id as SortKey)}
                  className={cx("flex min-w-0 items-center gap-1 px-2 hover:text-text", current && "text-text")}
                >
                  <span className="truncate">{c.label}</span>
                  {current && (sort.dir === 1 ? <Glyph icon={ArrowUp} size={12} aria-hidden /> : <Glyph icon={ArrowDown} size={12} aria-hidden />)}
                </button>
              ) : (
                <span className="truncate px-2">{c.label}</span>
              )}
              <ResizeHandle column={c} width={Math.round(widths[c.id])} onChange={(next) => changeWidth(c.id, next)} />
            </span>
          );
        })}
      <span role="columnheader" />
    </div>
  );
});

/** A callback that stays the same function while the one it calls changes with each drawing. */
function useSteady<A extends unknown[]>(f: (...args: A) => void): (...args: A) => void {
  const latest = useRef(f);
  latest.current = f;
  return useMemo(() => (...args: A) => latest.current(...args), []);
}

export function TrackTable(p: TrackListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [widths, setWidths] = useState<Widths>(readWidths);
  const available = useTableWidth(ref);
  const layout = useMemo(() => columnLayout(widths, available), [widths, available]);
  const shown = useMemo(() => new Set<ColumnId>(layout.visible), [layout]);
  const rows = useScrollRows(scroller, p.tracks.length, () => rowRem);
  const cursor = useRowCursor(body, p.tracks, p.selected, p, (i) => rows.scrollToIndex(i, { align: "auto" }), () => pageRows(scroller.current));
  const pick = useSteady(cursor.onPick);
  const edit: EditHandler = useSteady(p.onEdit);
  const onSort = useSteady(p.onSort);
  const onToggleAll = useSteady(p.onToggleAll);
  const { all, some } = useMemo(() => selectAllState(p.tracks, p.selected), [p.tracks, p.selected]);

  const changeWidth = useCallback(
    (id: ColumnId, next: (w: number) => number) =>
      setWidths((w) => {
        const out = { ...w, [id]: next(w[id]) };
        writeWidths(out);
        return out;
      }),
    [],
  );

  // Held inside the row group: WebKit lays out and paints again every row placed in a box whose
  // height changes, so the box keeps its height while a search narrows the list.
  const held = useHeldSpace(rows.getTotalSize());
  // The header stays put above the rows, which scroll in their own box; both keep the same
  // gutter for the scroll bar so that their columns stand one over the other.
  return (
    <ShadowStrips className="h-full rounded-2xl">
      <div ref={ref} role="table" aria-label="Canciones importadas" aria-rowcount={p.tracks.length + 1} className="glass-flat shadow-strips flex h-full flex-col overflow-hidden rounded-2xl">
        <HeaderRow
          sort={p.sort}
          all={all}
          some={some}
          template={layout.template}
          shown={shown}
          widths={widths}
          onSort={onSort}
          onToggleAll={onToggleAll}
          changeWidth={changeWidth}
        />
        <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto [scrollbar-gutter:stable]">
          <div
            ref={body}
            role="rowgroup"
            className="relative"
            style={{ height: rows.getTotalSize() + held }}
            onKeyDown={cursor.onKeyDown}
          >
            {rows.getVirtualItems().map((v) => {
              const t = p.tracks[v.index];
              return (
                // Rows are kept by place: a new filter or sort refills them instead of building new ones.
                <TrackRow
                  key={v.index}
                  track={t}
                  shown={shown}
                  template={layout.template}
                  checked={p.selected.has(t.id)}
                  open={p.openId === t.id}
                  edit={editable(t, p.editAllowed)}
                  current={cursor.cursor === t.id}
                  index={v.index}
                  offset={v.start}
                  onPick={pick}
                  onEdit={edit}
                />
              );
            })}
          </div>
        </div>
      </div>
    </ShadowStrips>
  );
}

export function TrackCardList(p: TrackListProps) {
  const { all, some } = useMemo(() => selectAllState(p.tracks, p.selected), [p.tracks, p.selected]);
  const body = useRef<HTMLUListElement>(null);
  const rows = useWindowRows(body, p.tracks.length, () => 11);
  const margin = rows.options.scrollMargin;
  const held = useHeldSpace(rows.getTotalSize());
  return (
    <div>
      <div className="mb-2 flex items-center gap-2 px-1 text-sm text-text-2">
        <Checkbox checked={all} indeterminate={some} onChange={p.onToggleAll} label="Seleccionar todas" />
        <span>Seleccionar todas</span>
        <span className="ml-auto text-xs">{p.tracks.length}</span>
      </div>
      <ul ref={body} aria-label="Canciones importadas" className="relative" style={{ height: rows.getTotalSize() }}>
        {rows.getVirtualItems().map((v) => {
          const t = p.tracks[v.index];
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
              ref={rows.measureElement}
              data-index={v.index}
              aria-label={t.file_name}
              tabIndex={0}
              onClick={() => p.onOpen(t.id)}
              onKeyDown={(e) => {
                if (e.target !== e.currentTarget) return;
                if (e.key === "Enter") p.onOpen(t.id);
                else if (e.key === " ") p.onToggle(t.id);
                else return;
                e.preventDefault();
              }}
              className="absolute inset-x-0 top-0 pb-2"
              style={{ transform: `translateY(${v.start - margin}px)` }}
            >
              <div className={cx("glass-flat cursor-pointer rounded-2xl p-3", open ? "bg-accent-soft" : p.selected.has(t.id) && "bg-glass-hover")}>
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
                  <Glyph icon={ChevronRight} size={16} aria-hidden className={open ? "text-accent" : "text-text-3"} />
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
              </div>
            </li>
          );
        })}
      </ul>
      {held > 0 && <div aria-hidden style={{ height: held }} />}
    </div>
  );
}

/** Cards while the window is up to 600 px wide, the table otherwise. */
export function TrackList(p: TrackListProps) {
  const narrow = useNarrow();
  useEffect(() => () => document.body.classList.remove("col-resizing"), []);
  return narrow ? <TrackCardList {...p} /> : <TrackTable {...p} />;
}

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import type { TrackInfo } from "../lib/types";
import { rangeSelection, rowAction } from "./rowKeys";

export interface CursorHandlers {
  onToggle: (id: string) => void;
  onSelect: (ids: Set<string>) => void;
  onOpen: (id: string) => void;
}

/**
 * The list's one tab stop and its cursor: arrows move it, Shift extends a range from the anchor,
 * Space selects, Enter opens, Ctrl+A selects everything shown; Shift-click selects a range too.
 */
export function useRowCursor(
  listRef: RefObject<HTMLElement | null>,
  tracks: TrackInfo[],
  selected: Set<string>,
  h: CursorHandlers,
  reveal: (index: number) => void,
  // Asked only when a key needs it: reading the box height at every draw forces a layout.
  pageRows: () => number,
) {
  // The list's ids, worked out once per list and only when a key needs them: each search keystroke
  // gives a new list of up to 10,000 rows. Whether the cursor is still shown is asked at every
  // drawing, once or twice: a pass over the rows costs less than building a set of them.
  const list = useMemo(() => {
    let ids: string[] | null = null;
    const all = () => (ids ??= tracks.map((t) => t.id));
    return { all, has: (id: string) => (ids ? ids.includes(id) : tracks.some((t) => t.id === id)) };
  }, [tracks]);
  const [cursor, setCursor] = useState<string | null>(null);
  const anchor = useRef<{ id: string; base: Set<string> } | null>(null);
  const focusWanted = useRef(false);
  const current = cursor !== null && list.has(cursor) ? cursor : (tracks[0]?.id ?? null);

  useEffect(() => {
    if (!focusWanted.current || current === null) return;
    const rows = listRef.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [];
    const row = [...rows].find((r) => r.dataset.rowId === current);
    if (row) {
      focusWanted.current = false;
      row.focus({ preventScroll: true });
    }
  });

  const setAnchor = (id: string, base: Set<string>) => (anchor.current = { id, base });
  const toggledBase = (id: string) =>
    selected.has(id) ? new Set([...selected].filter((x) => x !== id)) : new Set([...selected, id]);

  const moveTo = (index: number, extend: boolean) => {
    const ids = list.all();
    const id = ids[index];
    if (extend) {
      if (!anchor.current || !list.has(anchor.current.id)) setAnchor(current ?? id, selected);
      h.onSelect(rangeSelection(anchor.current!.base, ids, anchor.current!.id, id));
    } else anchor.current = null;
    setCursor(id);
    focusWanted.current = true;
    reveal(index);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-row-id]");
    if (!row || row !== e.target) return;
    const id = row.dataset.rowId!;
    const ids = list.all();
    const action = rowAction(e, ids.indexOf(id), ids.length, pageRows());
    if (!action) return;
    e.preventDefault();
    if (action.kind === "move") moveTo(action.to, action.extend);
    else if (action.kind === "toggle") {
      setAnchor(id, toggledBase(id));
      h.onToggle(id);
    } else if (action.kind === "open") h.onOpen(id);
    else h.onSelect(new Set([...selected, ...ids]));
  };

  /** A click on a row (`toggles` false) or its check box: with Shift it selects the range from the anchor. */
  const onPick = (id: string, e: MouseEvent, toggles: boolean) => {
    setCursor(id);
    if (e.shiftKey && anchor.current && list.has(anchor.current.id)) {
      e.preventDefault();
      h.onSelect(rangeSelection(anchor.current.base, list.all(), anchor.current.id, id));
      return;
    }
    setAnchor(id, toggles ? toggledBase(id) : selected);
    if (toggles) h.onToggle(id);
    else h.onOpen(id);
  };

  return { cursor: current, onKeyDown, onPick };
}

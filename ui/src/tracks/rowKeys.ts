// The keyboard and pointer model of the track list: one tab stop, a moving cursor, ranges from an anchor.

export interface RowKey {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export type RowAction =
  | { kind: "move"; to: number; extend: boolean }
  | { kind: "toggle" }
  | { kind: "open" }
  | { kind: "all" };

const moves: Record<string, (at: number, count: number, page: number) => number> = {
  ArrowDown: (at) => at + 1,
  ArrowUp: (at) => at - 1,
  PageDown: (at, _, page) => at + page,
  PageUp: (at, _, page) => at - page,
  Home: () => 0,
  End: (_, count) => count - 1,
};

/** What a key pressed on the row at `at` (of `count`, `page` to a screen) asks for, or null. */
export function rowAction(e: RowKey, at: number, count: number, page: number): RowAction | null {
  if (count === 0) return null;
  const command = e.ctrlKey || e.metaKey;
  if (command && (e.key === "a" || e.key === "A")) return { kind: "all" };
  if (command) return null;
  const move = moves[e.key];
  if (move) return { kind: "move", to: Math.max(0, Math.min(count - 1, move(at, count, page))), extend: e.shiftKey };
  if (e.key === " ") return { kind: "toggle" };
  if (e.key === "Enter") return { kind: "open" };
  return null;
}

/** The selection of a range: what was selected when the anchor was set, plus every row from anchor to cursor. */
export function rangeSelection(base: ReadonlySet<string>, ids: readonly string[], anchor: string, cursor: string): Set<string> {
  const out = new Set(base);
  let a = ids.indexOf(anchor);
  const b = ids.indexOf(cursor);
  if (b < 0) return out;
  if (a < 0) a = b;
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) out.add(ids[i]);
  return out;
}

/**
 * Each item's lower-cased search text, kept per item object (a changed track is a new object and
 * is read again). `prepare` makes the texts of a list while the page is idle, so that the first
 * keystroke over a long list is one pass over kept texts instead of lowering every field.
 */
export interface SearchTexts<T extends object> {
  get(item: T): string;
  matches(item: T, query: string): boolean;
  /** Fills the texts of `list` in idle moments; the returned function stops it. */
  prepare(list: readonly T[]): () => void;
}

/** `fields` gives the searchable values; the query never holds a line break, so one joins them. */
export function searchTexts<T extends object>(fields: (item: T) => (string | null | undefined)[]): SearchTexts<T> {
  const kept = new WeakMap<T, string>();
  const make = (item: T) => {
    let text: string | null = null;
    for (const v of fields(item)) if (v != null) text = text === null ? v.toLowerCase() : text + "\n" + v.toLowerCase();
    return text ?? "";
  };
  const get = (item: T) => {
    let text = kept.get(item);
    if (text === undefined) kept.set(item, (text = make(item)));
    return text;
  };
  return {
    get,
    matches: (item, query) => !query || get(item).includes(query),
    prepare: (list) => whenIdle(list.length, (i) => void get(list[i])),
  };
}

// Runs step(0..n-1) in slices that leave room for input and drawing between them.
function whenIdle(n: number, step: (i: number) => void): () => void {
  const idle = typeof requestIdleCallback === "function";
  let i = 0;
  let id = 0;
  const run = (deadline?: IdleDeadline) => {
    const until = performance.now() + 8;
    while (i < n) {
      step(i++);
      if ((i & 255) === 0 && (deadline ? deadline.timeRemaining() < 1 : performance.now() > until)) break;
    }
    if (i < n) schedule();
  };
  const schedule = () => (id = idle ? requestIdleCallback(run) : window.setTimeout(run, 0));
  if (n) schedule();
  return () => (idle ? cancelIdleCallback(id) : clearTimeout(id));
}

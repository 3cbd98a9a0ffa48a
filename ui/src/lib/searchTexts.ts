/**
 * Each item's lower-cased search text, kept per item object (a changed track is a new object and
 * is read again), and per list the texts in the list's own order. `prepare` makes a list's texts
 * in the background, so that a keystroke, even the first over a long list, is one pass over
 * kept texts instead of lowering every field.
 */
export interface SearchTexts<T extends object> {
  /** The items of `list` that `keep` keeps and whose text contains `query` (lower-cased), order kept. */
  search(list: T[], query: string, keep?: (item: T) => boolean): T[];
  /** Fills the texts of `list` in short slices; the returned function stops it. */
  prepare(list: T[]): () => void;
}

/** `fields` gives the searchable values; the query never holds a line break, so one joins them. */
export function searchTexts<T extends object>(fields: (item: T) => (string | null | undefined)[]): SearchTexts<T> {
  const kept = new WeakMap<T, string>();
  const byList = new WeakMap<T[], (string | undefined)[]>();
  let last: { list: T[]; texts: (string | undefined)[] } | null = null;
  // Lowered once joined: a line break stops every rule that looks at a letter's neighbours (the
  // final sigma), so each field lowers as it would alone; the lowered copy is one flat string.
  const make = (item: T) => {
    let text: string | null = null;
    for (const v of fields(item)) if (v != null) text = text === null ? v : text + "\n" + v;
    return text === null ? "" : text.toLowerCase();
  };
  const get = (item: T) => {
    let text = kept.get(item);
    if (text === undefined) kept.set(item, (text = make(item)));
    return text;
  };
  return {
    search(list, query, keep) {
      const texts = byList.get(list);
      const out: T[] = [];
      const outTexts: string[] = [];
      for (let i = 0; i < list.length; i++) {
        const item = list[i];
        if (keep && !keep(item)) continue;
        const text = texts?.[i] ?? get(item);
        if (query && !text.includes(query)) continue;
        out.push(item);
        outTexts.push(text);
      }
      // Nothing left out: the same list, so what was worked out from it still holds.
      if (out.length === list.length) return list;
      byList.set(out, outTexts);
      return out;
    },
    prepare(list) {
      if (byList.has(list)) return () => {};
      const texts: (string | undefined)[] = new Array(list.length);
      byList.set(list, texts);
      // A list made again after a few of its items were replaced (each batch of an analysis job)
      // keeps the texts of the items still in their places: only the others are looked up.
      const before = last && last.list.length === list.length ? last : null;
      last = { list, texts };
      const rest: number[] = [];
      for (let i = 0; i < list.length; i++) {
        const text = before && before.list[i] === list[i] ? before.texts[i] : undefined;
        if (text === undefined) rest.push(i);
        else texts[i] = text;
      }
      return inSlices(rest.length, (k) => (texts[rest[k]] = get(list[rest[k]])));
    },
  };
}

// Runs step(0..n-1) in slices of a few milliseconds, each its own task: input and drawing come
// between them. Idle periods come seldom on a busy machine, and the first keystroke would do the work.
export function inSlices(n: number, step: (i: number) => void): () => void {
  let i = 0;
  let timer = 0;
  const run = () => {
    const until = performance.now() + 8;
    // The clock is read after every step: one slow step (a long text, a busy machine) must not
    // hold the page past the slice.
    while (i < n) {
      step(i++);
      if (performance.now() > until) break;
    }
    if (i < n) timer = window.setTimeout(run, 0);
  };
  // The first slice waits for the frame that shows what made the list, and for what follows it.
  const frame = n ? requestAnimationFrame(() => (timer = window.setTimeout(run, 16))) : 0;
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

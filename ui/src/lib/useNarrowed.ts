import { useMemo, useRef } from "react";

/**
 * A filtered list that, while the query only grows at its end and nothing else changed, filters
 * the last result instead of the whole list: typing on touches fewer rows at each key.
 * `query` is the normalised search; `others` are the other filter inputs, compared by identity.
 */
export function useNarrowed<T>(all: T[], query: string, others: readonly unknown[], filter: (from: T[]) => T[]): T[] {
  const last = useRef<{ all: T[]; query: string; others: readonly unknown[]; out: T[] } | null>(null);
  return useMemo(() => {
    const l = last.current;
    const narrows =
      l !== null &&
      l.all === all &&
      query.startsWith(l.query) &&
      l.others.length === others.length &&
      l.others.every((v, i) => v === others[i]);
    const out = filter(narrows ? l.out : all);
    last.current = { all, query, others, out };
    return out;
    // The filter reads only what is listed here.
  }, [all, query, ...others]);
}

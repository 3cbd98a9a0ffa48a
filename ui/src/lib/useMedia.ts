import { useSyncExternalStore } from "react";

// One query object and one subscription function per query: a new subscribe function on every
// render would make React subscribe again each time, and every row renders often.
const queries = new Map<string, { subscribe: (notify: () => void) => () => void; matches: () => boolean }>();

function mediaQuery(query: string) {
  let q = queries.get(query);
  if (!q) {
    const mq = window.matchMedia(query);
    q = {
      subscribe: (notify) => {
        mq.addEventListener("change", notify);
        return () => mq.removeEventListener("change", notify);
      },
      matches: () => mq.matches,
    };
    queries.set(query, q);
  }
  return q;
}

export function useMedia(query: string): boolean {
  const q = mediaQuery(query);
  return useSyncExternalStore(q.subscribe, q.matches);
}

export const narrowQuery = "(max-width: 600px)";
export const deskQuery = "(min-width: 1025px)";
export const useNarrow = () => useMedia(narrowQuery);
export const useDesk = () => useMedia(deskQuery);

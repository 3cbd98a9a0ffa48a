import { useSyncExternalStore } from "react";

export function useMedia(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      const mq = window.matchMedia(query);
      mq.addEventListener("change", notify);
      return () => mq.removeEventListener("change", notify);
    },
    () => window.matchMedia(query).matches,
  );
}

export const narrowQuery = "(max-width: 600px)";
export const deskQuery = "(min-width: 1025px)";
export const useNarrow = () => useMedia(narrowQuery);
export const useDesk = () => useMedia(deskQuery);

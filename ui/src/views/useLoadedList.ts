import { useCallback, useEffect, useState } from "react";
import { errorText, isDesktop } from "../lib/bridge";
import { app } from "../store/appStore";

/** A list loaded when the view is shown (outside the shell from `preview`, else empty); null while loading. */
export function useLoadedList<T>(fetch: () => Promise<T[]>, preview?: () => Promise<T[]>) {
  const source = isDesktop ? fetch : preview;
  const [list, setList] = useState<T[] | null>(source ? null : []);
  const load = useCallback(async () => {
    if (!source) return;
    setList(null);
    try {
      // The benchmark leaves out the time between these two marks: the back end's own.
      performance.mark?.("velmora:list-asked");
      const answer = await source();
      performance.mark?.("velmora:list-answered");
      setList(answer);
    } catch (e) {
      app().toast("error", errorText(e));
      setList([]);
    }
  }, [source]);
  useEffect(() => void load(), [load]);
  return [list, setList, load] as const;
}

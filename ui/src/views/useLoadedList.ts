import { useCallback, useEffect, useState } from "react";
import { errorText, isDesktop } from "../lib/bridge";
import { app } from "../store/appStore";

/** A list loaded when the view is shown (inside the shell only); null while loading. */
export function useLoadedList<T>(fetch: () => Promise<T[]>) {
  const [list, setList] = useState<T[] | null>(isDesktop ? null : []);
  const load = useCallback(async () => {
    if (!isDesktop) return;
    setList(null);
    try {
      setList(await fetch());
    } catch (e) {
      app().toast("error", errorText(e));
      setList([]);
    }
  }, [fetch]);
  useEffect(() => void load(), [load]);
  return [list, setList, load] as const;
}

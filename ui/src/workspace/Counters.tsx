import { memo } from "react";
import type { TrackInfo } from "../lib/types";
import { cx } from "../widgets";
import { countTracks } from "./logic";

// Drawn again only when the session changes, not for a sort, a search or a tick. Compact, so
// that they share the page's header line and leave the height to the list.
export const Counters = memo(function Counters({ tracks }: { tracks: TrackInfo[] }) {
  const c = countTracks(tracks);
  const cells: [string, number, string][] = [
    ["Canciones", c.total, "text-text"],
    ["Confirmadas", c.high, "text-ok"],
    ["Probables", c.review, "text-warn"],
    ["No identificadas", c.unidentified, "text-bad"],
    ["Procesadas", c.done, "text-accent"],
    ["Con error", c.failed, c.failed > 0 ? "text-bad" : "text-text"],
  ];
  return (
    <div className="glass grid grid-cols-2 gap-x-4 rounded-2xl px-3 py-0.5 text-xs/[1.125rem] max-tab:order-last max-tab:w-full tab:grid-cols-3 min-[87.5rem]:grid-cols-6">
      {cells.map(([label, n, colour]) => (
        <p key={label} className="flex min-w-0 items-baseline gap-1.5">
          <span className={cx("text-sm/[1.125rem] font-semibold tabular-nums", n === 0 ? "text-text-3" : colour)}>{n}</span>
          <span className="truncate text-text-2">{label}</span>
        </p>
      ))}
    </div>
  );
});

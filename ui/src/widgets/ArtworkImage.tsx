import { Music } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../lib/api";
import { isDesktop } from "../lib/bridge";
import { limiter, Skipped } from "../lib/limiter";
import { useAppStore } from "../store/appStore";
import { Glyph, cx } from ".";

// Page-wide and never emptied: a new artwork version gives a new key.
const cache = new Map<string, string | null>();
// A thumbnail decodes the whole stored picture: a few requests at a time, only for boxes still on screen.
const inFlight = 4;
const queue = limiter(inFlight);

export const artworkKey = (id: string, version: number, thumb: boolean) => `${id}:${version}:${thumb ? "t" : "f"}`;

export function ArtworkImage({
  trackId,
  hasArtwork,
  size = 36,
  thumb = true,
  className,
}: {
  trackId: string;
  hasArtwork: boolean;
  size?: number;
  thumb?: boolean;
  className?: string;
}) {
  const version = useAppStore((s) => s.artworkVersion[trackId] ?? 0);
  const key = artworkKey(trackId, version, thumb);
  const wanted = hasArtwork && isDesktop;
  const [shown, setShown] = useState<{ key: string; url: string | null } | null>(() =>
    wanted && cache.has(key) ? { key, url: cache.get(key)! } : null,
  );

  useEffect(() => {
    if (!wanted) return;
    if (cache.has(key)) {
      setShown({ key, url: cache.get(key)! });
      return;
    }
    let live = true;
    queue(() => api.artwork(trackId, thumb), () => !live).then(
      (url) => {
        cache.set(key, url);
        if (live) setShown({ key, url });
      },
      (e) => {
        if (live && !(e instanceof Skipped)) setShown({ key, url: null });
      },
    );
    return () => {
      live = false;
    };
  }, [wanted, key, trackId, thumb]);

  const url = wanted && shown?.key === key ? shown.url : null;
  return (
    <span
      className={cx(
        "relative flex shrink-0 items-center justify-center overflow-hidden bg-glass-hover text-text-3",
        size >= 100 ? "rounded-2xl" : "rounded-lg",
        className,
      )}
      style={{ width: size, height: size }}
    >
      {url ? (
        <img src={url} alt="" draggable={false} className="size-full object-cover" />
      ) : (
        <Glyph icon={Music} size={Math.round(size * 0.42)} aria-hidden />
      )}
    </span>
  );
}

import { useEffect, useLayoutEffect, useRef } from "react";
import { isDesktop } from "../lib/bridge";
import { useThemeSync } from "../lib/theme";
import { useDesk } from "../lib/useMedia";
import { useAppStore } from "../store/appStore";
import { usePlayerStore } from "../store/playerStore";
import { LibraryPage } from "../views/LibraryPage";
import { HistoryPage } from "../views/HistoryPage";
import { SettingsPage } from "../settings/SettingsPage";
import { cx } from "../widgets";
import { Backdrop } from "./Backdrop";
import { startPreview, startSession, subscribeJobEvents } from "./events";
import { refuseReloadKeys } from "./reloadKeys";
import { BottomNav, Sidebar } from "./Navigation";
import { OverviewPage } from "./OverviewPage";
import { PlayerBar, usePlayerRules } from "./PlayerBar";
import { ToastStack } from "./ToastStack";

export function useGlobalEvents(): void {
  useEffect(() => {
    if (!isDesktop) {
      void startPreview();
      return;
    }
    let off: (() => void) | null = null;
    let gone = false;
    void subscribeJobEvents().then((end) => {
      if (gone) return end();
      off = end;
      void startSession();
    });
    return () => {
      gone = true;
      off?.();
    };
  }, []);
}

function Dock({ desk }: { desk: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const player = usePlayerStore((s) => s.trackId !== null && !s.error);
  const shown = player || !desk;
  useLayoutEffect(() => {
    const root = document.documentElement;
    const el = ref.current;
    if (!el) {
      root.style.setProperty("--dock-h", "0px");
      return;
    }
    const publish = () => root.style.setProperty("--dock-h", `${el.offsetHeight}px`);
    publish();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(publish) : null;
    ro?.observe(el);
    return () => {
      ro?.disconnect();
      root.style.setProperty("--dock-h", "0px");
    };
  }, [shown]);
  if (!shown) return null;
  return (
    <div
      ref={ref}
      className={cx(
        "glass-strong fixed bottom-0 right-0 z-30 rounded-t-3xl border-b-0",
        desk ? "left-[14.25rem] desk:bottom-3 desk:right-3 desk:rounded-3xl desk:border-b" : "left-0",
      )}
    >
      <PlayerBar />
      {!desk && <BottomNav />}
    </div>
  );
}

const pages = {
  overview: OverviewPage,
  library: LibraryPage,
  history: HistoryPage,
  settings: SettingsPage,
};

export function AppShell() {
  useThemeSync();
  useGlobalEvents();
  usePlayerRules();
  useEffect(() => {
    void useAppStore.getState().loadSettings();
  }, []);
  useEffect(refuseReloadKeys, []);
  const view = useAppStore((s) => s.view);
  const desk = useDesk();
  const Page = pages[view];
  return (
    <>
      <Backdrop />
      {desk && <Sidebar />}
      <main
        className={cx("min-h-screen px-4 pt-3 tab:px-6", desk && "ml-[14.25rem]")}
        style={{ paddingBottom: "calc(var(--dock-h, 0px) + 0.75rem)" }}
      >
        <Page key={view} />
      </main>
      <Dock desk={desk} />
      <ToastStack />
    </>
  );
}

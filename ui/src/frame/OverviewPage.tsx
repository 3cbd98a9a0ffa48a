import { AudioLines, FolderOpen, Files, Layers, Moon, Settings, Sparkles, Sun, Tags } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { useResolvedTheme } from "../lib/theme";
import { useNarrow } from "../lib/useMedia";
import { useAppStore } from "../store/appStore";
import { Counters } from "../workspace/Counters";
import { TrackWorkspace } from "../workspace/TrackWorkspace";
import { Button, IconButton, cx } from "../widgets";
import { StatusLine } from "./StatusLine";
import { useFileDrop } from "./useFileDrop";
import { useImport } from "./useImport";

// One line where the window allows, with the session's counters between the title and the
// status: the height goes to the list.
function OverviewHeader({ children }: { children?: ReactNode }) {
  const setTheme = useAppStore((s) => s.setTheme);
  const setView = useAppStore((s) => s.setView);
  const dark = useResolvedTheme() === "dark";
  return (
    <header className="mb-2 flex flex-wrap items-center gap-x-4 gap-y-2">
      <div className="mr-auto">
        <h1 className="text-xl/tight font-semibold tracking-tight">Velmora</h1>
        <p className="text-xs text-text-2">Tu música, bien identificada.</p>
      </div>
      {children}
      <div className="glass flex items-center gap-1 rounded-2xl py-0.5 pr-0.5 pl-3">
        <StatusLine className="mr-2" />
        <IconButton
          icon={dark ? Sun : Moon}
          label={dark ? "Cambiar a modo claro" : "Cambiar a modo oscuro"}
          onClick={() => void setTheme(dark ? "light" : "dark")}
        />
        <IconButton icon={Settings} label="Ajustes" onClick={() => setView("settings")} />
      </div>
    </header>
  );
}

function DropZone({ over }: { over: boolean }) {
  const scanning = useAppStore((s) => s.scanning);
  const { browseFolder, browseFiles } = useImport();
  const heading = scanning ? "Buscando tu música…" : over ? "Suéltala aquí." : "Reúne tu música.";
  const text = scanning
    ? `${scanning.found} archivos de audio encontrados hasta ahora.`
    : "Suelta una carpeta o archivos de audio para identificarlos, etiquetarlos y ordenarlos automáticamente.";
  const features = [
    { icon: Sparkles, text: "Identificación automática" },
    { icon: Tags, text: "Metadatos inteligentes" },
    { icon: Layers, text: "Procesado por lotes" },
  ];
  return (
    <div className="mx-auto w-full max-w-2xl">
      <div className="glass rounded-3xl p-2">
        <div
          className={cx(
            "flex flex-col items-center gap-4 rounded-[1.25rem] border-2 border-dashed px-6 py-12 text-center transition",
            over ? "border-accent bg-accent-soft" : "border-line",
          )}
        >
          <span className="flex size-16 items-center justify-center rounded-2xl bg-accent-soft text-accent">
            <AudioLines size={30} aria-hidden className={scanning ? "animate-pulse" : undefined} />
          </span>
          <h2 className="text-xl font-semibold">{heading}</h2>
          <p className="max-w-md text-sm text-text-2">{text}</p>
          <div className="flex flex-wrap justify-center gap-2">
            <Button variant="primary" icon={FolderOpen} disabled={!!scanning} onClick={() => void browseFolder()}>
              Elegir carpeta
            </Button>
            <Button icon={Files} disabled={!!scanning} onClick={() => void browseFiles()}>
              Elegir archivos
            </Button>
          </div>
          <p className="text-xs tracking-wide text-text-3">MP3 · WAV · FLAC · M4A · AAC · AIFF</p>
        </div>
      </div>
      <ul className="mt-4 grid gap-2 tab:grid-cols-3">
        {features.map(({ icon: Icon, text: t }) => (
          <li key={t} className="glass flex items-center gap-2 rounded-2xl px-3 py-2.5 text-sm">
            <Icon size={16} aria-hidden className="text-accent" />
            {t}
          </li>
        ))}
      </ul>
    </div>
  );
}

// With its height set from above the page no longer grows with what it holds, so a window too
// short for the panels above the list and the list's least height gets that as the page's least
// height, measured whenever they change size, and scrolls as a whole.
function useListFloor(page: RefObject<HTMLDivElement | null>, on: boolean) {
  useLayoutEffect(() => {
    const el = page.current;
    const slot = el?.querySelector<HTMLElement>("[data-list-slot]");
    const above = el?.querySelector<HTMLElement>("[data-above-list]");
    if (!on || !el || !slot || !above || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const top = slot.getBoundingClientRect().top - el.getBoundingClientRect().top;
      el.style.minHeight = `${top + (parseFloat(getComputedStyle(slot).minHeight) || 0)}px`;
    };
    const observer = new ResizeObserver(measure);
    observer.observe(above);
    if (el.firstElementChild) observer.observe(el.firstElementChild);
    return () => {
      observer.disconnect();
      el.style.minHeight = "";
    };
  }, [page, on]);
}

export function OverviewPage() {
  const tracks = useAppStore((s) => s.tracks);
  const hasTracks = tracks.length > 0;
  const narrow = useNarrow();
  const page = useRef<HTMLDivElement>(null);
  const { importPaths, browseFolder } = useImport();
  const over = useFileDrop(importPaths);
  useListFloor(page, hasTracks && !narrow);
  // With tracks the page fills the main area above the dock exactly (its top padding and the
  // bottom one, the dock's height and 0.75 rem), so that the list, not the window, scrolls.
  // Above a table every box takes its height from above, not from what it holds: WebKit would
  // otherwise lay the table out at its content's height and then at the full one whenever a
  // text in the workspace changes, and paint all of it again. Narrow, the cards make the page
  // as tall as they are.
  return (
    <div
      ref={page}
      className={cx(
        hasTracks && "flex flex-col",
        hasTracks && (narrow ? "min-h-[calc(100vh-var(--dock-h,0px)-1.5rem)]" : "h-[calc(100vh-var(--dock-h,0px)-1.5rem)]"),
      )}
    >
      <OverviewHeader>{hasTracks && <Counters tracks={tracks} />}</OverviewHeader>
      {hasTracks ? (
        <div className="relative flex min-h-0 flex-1 flex-col">
          <TrackWorkspace browseFolder={browseFolder} />
          {over && (
            <div className="pointer-events-none absolute inset-0 z-10 flex items-center justify-center rounded-3xl border-2 border-dashed border-accent bg-accent-soft text-lg font-semibold text-accent backdrop-blur-sm">
              Suelta para añadir a la lista
            </div>
          )}
        </div>
      ) : (
        <DropZone over={over} />
      )}
    </div>
  );
}

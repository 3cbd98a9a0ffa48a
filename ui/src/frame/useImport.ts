import { useCallback } from "react";
import { api } from "../lib/api";
import { errorText, isDesktop, openDialog } from "../lib/bridge";
import { loadPreview } from "../lib/preview";
import { app } from "../store/appStore";

export const audioExtensions = ["mp3", "wav", "flac", "m4a", "aac", "aiff", "aif"];
const previewToast = "Vista previa con canciones de ejemplo. La app de escritorio trabaja con tus archivos reales.";

export async function importPaths(paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  const s = app();
  if (!isDesktop) {
    const { previewTracks } = await loadPreview();
    s.addTracks(previewTracks());
    s.toast("info", previewToast);
    return;
  }
  const recursive = s.settings.scan_subfolders;
  s.setScanning({ found: 0, dir: "" });
  let off: () => void = () => {};
  try {
    off = await api.onScanProgress((p) => app().setScanning({ found: p.found, dir: p.current_dir }));
    const answer = await api.scanPaths(paths, recursive);
    const before = app().tracks.length;
    app().addTracks(answer);
    const added = app().tracks.length - before;
    if (answer.length === 0) s.toast("info", "No hay archivos de audio compatibles en lo que has soltado.");
    else if (added === 0) s.toast("info", "Esos archivos ya estaban en la lista.");
    else s.toast("ok", added === 1 ? "1 archivo añadido." : `${added} archivos añadidos.`);
  } catch (e) {
    s.toast("error", `No se pudo leer la carpeta: ${errorText(e)}`);
  } finally {
    off();
    app().setScanning(null);
  }
}

async function browse(directory: boolean): Promise<void> {
  if (!isDesktop) return importPaths(["preview"]);
  let picked: string[] | null;
  try {
    picked = await openDialog(
      directory
        ? { directory: true, multiple: true, title: "Elige una carpeta con música" }
        : {
            directory: false,
            multiple: true,
            title: "Elige archivos de audio",
            filters: [{ name: "Audio", extensions: audioExtensions }],
          },
    );
  } catch (e) {
    app().toast("error", errorText(e));
    return;
  }
  if (picked) await importPaths(picked);
}

export function useImport() {
  return {
    importPaths: useCallback(importPaths, []),
    browseFolder: useCallback(() => browse(true), []),
    browseFiles: useCallback(() => browse(false), []),
  };
}

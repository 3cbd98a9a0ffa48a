import { AlertTriangle, X } from "lucide-react";
import { useRef, useState } from "react";
import { api } from "../lib/api";
import { errorText } from "../lib/bridge";
import type { TrackInfo } from "../lib/types";
import { app, useAppStore } from "../store/appStore";
import { usePlayerStore } from "../store/playerStore";
import { Button, Checkbox, IconButton } from "../widgets";
import { Modal } from "../widgets/Modal";
import { processGroups, toProcess } from "./processGroups";

const overwriteText =
  "Si ya existe un archivo con el nombre nuevo, sustituirlo (el existente se guarda en copias de seguridad). Si no lo marcas, se añade «(2)» al nombre.";

function CountLine({ text, n }: { text: string; n: number }) {
  return (
    <div className="flex items-center justify-between py-1.5 text-sm">
      <span className="text-text-2">{text}</span>
      <span className="font-semibold tabular-nums">{n}</span>
    </div>
  );
}

export function ProcessDialog({ tracks, onClose }: { tracks: TrackInfo[]; onClose: () => void }) {
  const settings = useAppStore((s) => s.settings);
  const [confirmLow, setConfirmLow] = useState(false);
  const [overwrite, setOverwrite] = useState(false);
  const [busy, setBusy] = useState(false);
  const confirm = useRef<HTMLButtonElement>(null);
  const g = processGroups(tracks);
  const count = toProcess(g, confirmLow);
  const n = tracks.length;
  const title = n === 1 ? `Procesar ${n} canción` : `Procesar ${n} canciones`;

  const start = async () => {
    setBusy(true);
    usePlayerStore.getState().stop();
    try {
      if (confirmLow && g.low.length) {
        for (const t of await api.confirmTracks(g.low)) app().upsertTrack(t);
      }
      await api.process(
        tracks.map((t) => t.id),
        overwrite,
      );
      onClose();
    } catch (e) {
      app().toast("error", errorText(e));
      setBusy(false);
    }
  };

  return (
    <Modal label={title} onClose={onClose} keepFromPointer={confirm}>
      <IconButton icon={X} label="Cerrar" onClick={onClose} className="absolute top-3 right-3" />
      <h2 className="mb-4 pr-10 text-lg font-semibold">{title}</h2>
      <div className="glass mb-3 rounded-2xl px-4 py-3 text-sm">
        {settings.output_mode === "copy" ? (
          <>
            <p className="font-medium">Se crearán copias etiquetadas y renombradas.</p>
            <p className="selectable text-text-2 break-all">
              Destino: {settings.output_dir ?? "una carpeta «Velmora» junto a cada archivo original"}
            </p>
            <p className="text-text-2">Tus archivos originales no se tocan.</p>
          </>
        ) : (
          <>
            <p className="font-medium">Se modificarán y renombrarán los archivos originales.</p>
            <p className="text-text-2">
              {settings.backup_originals
                ? "Antes se guarda una copia de seguridad de cada uno."
                : "Sin copia de seguridad: los cambios de etiquetas no se podrán deshacer."}
            </p>
          </>
        )}
      </div>
      <div className="mb-3 divide-y divide-line-soft">
        <CountLine text="Se procesarán" n={count} />
        {g.low.length > 0 && !confirmLow && <CountLine text="No identificadas: esperan tu confirmación" n={g.low.length} />}
        {g.missing > 0 && <CountLine text="Se omiten porque les falta artista o título" n={g.missing} />}
        {g.medium > 0 && <CountLine text="Probables: las confirmas tú al seguir" n={g.medium} />}
      </div>
      {g.duplicates > 0 && (
        <p className="mb-3 flex gap-2 rounded-2xl bg-warn-soft px-3 py-2 text-sm text-warn">
          <AlertTriangle size={16} aria-hidden className="mt-0.5 shrink-0" />
          <span>
            {g.duplicates === 1 ? `${g.duplicates} canción parece duplicada` : `${g.duplicates} canciones parecen duplicadas`}
            . Revisa el filtro «Duplicados» si no quieres copias repetidas.
          </span>
        </p>
      )}
      {g.low.length > 0 && (
        <div className="glass mb-3 flex cursor-pointer gap-3 rounded-2xl px-3 py-2.5 text-sm" onClick={() => setConfirmLow((v) => !v)}>
          <span className="pt-0.5">
            <Checkbox
              checked={confirmLow}
              onChange={() => setConfirmLow((v) => !v)}
              label={`Procesar también las ${g.low.length} no identificadas.`}
            />
          </span>
          <span>
            <strong className="font-medium">Procesar también las {g.low.length} no identificadas.</strong>
            <span className="text-text-2">
              {" "}
              Las he revisado en la tabla y el artista y el título son correctos. No se han encontrado en las bases de datos,
              así que salen del nombre del archivo.
            </span>
          </span>
        </div>
      )}
      <div className="mb-4 flex cursor-pointer gap-3 px-1 text-sm text-text-2" onClick={() => setOverwrite((v) => !v)}>
        <span className="pt-0.5">
          <Checkbox checked={overwrite} onChange={() => setOverwrite((v) => !v)} label={overwriteText} />
        </span>
        <span>{overwriteText}</span>
      </div>
      <div className="flex flex-wrap items-center justify-end gap-2">
        <Button
          variant="ghost"
          size="sm"
          className="mr-auto"
          onClick={() => {
            onClose();
            app().setView("settings");
          }}
        >
          Cambiar destino en Ajustes
        </Button>
        <Button onClick={onClose}>Cancelar</Button>
        <Button ref={confirm} variant="primary" disabled={count === 0 || busy} onClick={() => void start()}>
          Procesar {count}
        </Button>
      </div>
    </Modal>
  );
}

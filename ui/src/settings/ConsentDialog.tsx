import { ConfirmDialog } from "../widgets/ConfirmDialog";

/** Asked every time online identification is turned on: it says what leaves the computer. */
export function ConsentDialog({
  confirmLabel,
  onConfirm,
  onCancel,
}: {
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <ConfirmDialog title="¿Activar la identificación online?" confirmLabel={confirmLabel} onConfirm={onConfirm} onCancel={onCancel}>
      <p>Para identificar tus canciones, Velmora enviará:</p>
      <ul className="list-disc space-y-1 pl-5">
        <li>a AcoustID, la huella del audio (unos números que resumen el sonido) y la duración;</li>
        <li>a MusicBrainz, el artista y el título que busca;</li>
        <li>a Cover Art Archive, la petición de la carátula del disco encontrado.</li>
      </ul>
      <p>La huella se calcula en tu ordenador: tus archivos de música nunca salen de él.</p>
    </ConfirmDialog>
  );
}

import { FolderOpen, Library, Music, PencilLine, RefreshCw } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { useLoadedList } from "./useLoadedList";
import { useAfterFrame } from "../lib/afterFrame";
import { api } from "../lib/api";
import { errorText } from "../lib/bridge";
import { folderOf, formatDate, formatDuration } from "../lib/format";
import type { LibraryEntry } from "../lib/types";
import { previewLibrary, previewSwitch } from "../lib/preview";
import { useNarrowed } from "../lib/useNarrowed";
import { app } from "../store/appStore";
import { useWindowRows } from "../widgets/useWindowRows";
import { Button, ShadowStrips, EmptyState, IconButton, PageHeader, SearchBox, Select, cx } from "../widgets";
import { entrySearch, filterEntries, libraryChoices, librarySorts, sortedEntries, type LibrarySort } from "./library";

export async function reimportEntry(path: string): Promise<void> {
  try {
    const added = await api.reimport([path]);
    const s = app();
    s.addTracks(added);
    s.setView("overview");
    if (added.length) s.openTrack(added[0].id);
    else s.toast("info", "Esa canción ya está en la lista de Inicio.");
  } catch (e) {
    app().toast("error", errorText(e));
  }
}

const reveal = (path: string) => api.reveal(path).catch((e) => app().toast("error", errorText(e)));
const columnsClass =
  "grid grid-cols-[2.25rem_1fr_auto] items-center gap-3 tab:grid-cols-[2.25rem_2fr_1.3fr_1fr_4rem_auto] desk:grid-cols-[2.25rem_2fr_1.3fr_1fr_4rem_2fr_9rem_auto]";

const LibraryRow = memo(function LibraryRow({ e, offset }: { e: LibraryEntry; offset: number }) {
  return (
    <div
      role="row"
      aria-label={e.title || e.file_name}
      className={cx(
        columnsClass,
        "group absolute inset-x-0 top-0 h-[3.375rem] border-b border-line-soft px-3",
        !e.exists && "opacity-55",
      )}
      style={{ transform: `translateY(${offset}px)` }}
    >
      <span role="cell" className="flex size-9 items-center justify-center rounded-lg bg-accent-soft text-accent">
        <Music size={16} aria-hidden />
      </span>
      <span role="cell" className="min-w-0">
        <span className="block truncate text-sm">{e.title || e.file_name}</span>
        {e.album && <span className="hidden truncate text-xs text-text-2 tab:block">{e.album}</span>}
        <span className="block truncate text-xs text-text-2 tab:hidden">
          {[e.artist, e.album].filter(Boolean).join(" · ") || "—"}
        </span>
      </span>
      <span role="cell" className="hidden truncate text-sm text-text-2 tab:block">
        {e.artist || "—"}
      </span>
      <span role="cell" className="hidden truncate text-sm text-text-2 tab:block">
        {e.genre || "—"}
      </span>
      <span role="cell" className="hidden text-sm text-text-2 tabular-nums tab:block">
        {formatDuration(e.duration_secs)}
      </span>
      <span role="cell" className="hidden truncate text-xs text-text-2 desk:block" title={e.path}>
        {e.exists ? folderOf(e.path) : "Movida o borrada fuera de la app"}
      </span>
      <span role="cell" className="hidden text-xs text-text-2 desk:block">
        {formatDate(e.processed_at)}
      </span>
      <span
        role="cell"
        className="flex gap-1 desk:opacity-0 desk:group-focus-within:opacity-100 desk:group-hover:opacity-100"
      >
        <IconButton
          icon={FolderOpen}
          label="Mostrar en el Explorador"
          disabled={!e.exists}
          onClick={() => void reveal(e.path)}
        />
        <IconButton
          icon={PencilLine}
          label="Editar de nuevo"
          disabled={!e.exists}
          onClick={() => void reimportEntry(e.path)}
        />
      </span>
    </div>
  );
});

function LibraryRows({ entries }: { entries: LibraryEntry[] }) {
  const ref = useRef<HTMLDivElement>(null);
  const rows = useWindowRows(ref, entries.length, () => 3.375);
  const margin = rows.options.scrollMargin;
  return (
    <div ref={ref} role="rowgroup" className="relative" style={{ height: rows.getTotalSize() }}>
      {rows.getVirtualItems().map((v) => (
        // Kept by place: a new search refills the rows instead of building new ones.
        <LibraryRow key={v.index} e={entries[v.index]} offset={v.start - margin} />
      ))}
    </div>
  );
}

export function LibraryPage() {
  const [entries, , load] = useLoadedList(api.library, previewSwitch("library") ? previewLibrary : undefined);
  const [search, setSearch] = useState("");
  const [genre, setGenre] = useState("");
  const [artist, setArtist] = useState("");
  const [sort, setSort] = useState<LibrarySort>("date");

  // The selects' choices and the missing count read every entry: worked out once the frame with
  // the first rows is drawn, which need none of them.
  const counted = useAfterFrame(entries);
  const { genres, artists, missing } = useMemo(() => libraryChoices(counted ?? []), [counted]);
  const forget = async () => {
    try {
      const k = await api.forgetMissing();
      app().toast("ok", k === 1 ? `${k} entrada quitada de la biblioteca.` : `${k} entradas quitadas de la biblioteca.`);
      await load();
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  const sorted = useMemo(() => (entries ? sortedEntries(entries, sort) : []), [entries, sort]);
  useEffect(() => entrySearch.prepare(sorted), [sorted]);
  const shown = useNarrowed(sorted, search.trim().toLowerCase(), [genre, artist], (from) =>
    filterEntries(from, { search, genre, artist }),
  );
  return (
    <div className="mx-auto max-w-6xl">
      <PageHeader
        title="Biblioteca"
        subtitle={entries ? `${entries.length} canciones procesadas con Velmora` : "Cargando…"}
        actions={
          <>
            {missing > 0 && (
              <Button size="sm" variant="ghost" onClick={() => void forget()}>
                {missing === 1 ? `Olvidar ${missing} desaparecida` : `Olvidar ${missing} desaparecidas`}
              </Button>
            )}
            <IconButton icon={RefreshCw} label="Actualizar" onClick={() => void load()} />
          </>
        }
      />
      {entries && entries.length === 0 ? (
        <EmptyState
          icon={Library}
          title="Tu biblioteca está vacía"
          text="Aquí aparecerá cada canción que proceses, con su carátula, sus datos y dónde está guardada."
          action={
            <Button variant="primary" onClick={() => app().setView("overview")}>
              Importar música
            </Button>
          }
        />
      ) : (
        <ShadowStrips className="rounded-2xl">
          <section className="glass-flat shadow-strips overflow-hidden rounded-2xl">
            <div className="flex flex-wrap items-center gap-2 border-b border-line p-3">
              <SearchBox label="Buscar en la biblioteca" value={search} onChange={setSearch} />
              <Select label="Género" value={genre} onChange={setGenre} options={genres} all="Todos los géneros" />
              <Select
                label="Artista"
                value={artist}
                onChange={setArtist}
                options={artists}
                all="Todos los artistas"
              />
              <Select
                label="Ordenar"
                value={sort}
                onChange={(v) => setSort(v as LibrarySort)}
                options={librarySorts.map((s) => s.key)}
                labels={Object.fromEntries(librarySorts.map((s) => [s.key, s.label]))}
                className="ml-auto"
              />
            </div>
            <div role="table" aria-label="Biblioteca">
              <div role="row" className={cx(columnsClass, "border-b border-line-soft px-3 py-2 text-xs text-text-2")}>
                <span role="columnheader" />
                <span role="columnheader">Título</span>
                <span role="columnheader" className="hidden tab:block">
                  Artista
                </span>
                <span role="columnheader" className="hidden tab:block">
                  Género
                </span>
                <span role="columnheader" className="hidden tab:block">
                  Duración
                </span>
                <span role="columnheader" className="hidden desk:block">
                  Ubicación
                </span>
                <span role="columnheader" className="hidden desk:block">
                  Procesada
                </span>
                <span role="columnheader" className="w-[4.75rem]" />
              </div>
              {/* The rows come first: what shows while loading goes below them, so their place does not
                  move when the list arrives (a moved list measures its 50,000 rows again). */}
              <LibraryRows entries={shown} />
              {!entries && Array.from({ length: 6 }, (_, i) => <div key={i} className="shimmer m-2 h-[2.875rem] rounded-xl" />)}
              {entries && entries.length > 0 && shown.length === 0 && (
                <p className="px-4 py-8 text-center text-sm text-text-2">Nada coincide con esos filtros.</p>
              )}
            </div>
          </section>
        </ShadowStrips>
      )}
    </div>
  );
}

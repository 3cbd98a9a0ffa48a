import { ArrowDownUp, CheckCheck, ChevronDown, Globe, ListX, Play, Plus, SlidersHorizontal, Wand2, X } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { api } from "../lib/api";
import { errorText, isDesktop } from "../lib/bridge";
import { camelotCodes, camelotCodesByKey, camelotName } from "../lib/keys";
import { loadPreview } from "../lib/preview";
import type { TagKey, TrackInfo } from "../lib/types";
import { useMedia, useNarrow } from "../lib/useMedia";
import { useNarrowed } from "../lib/useNarrowed";
import { tracksIn } from "../lib/trackPlaces";
import { app, useAppStore } from "../store/appStore";
import { ProcessDialog } from "../detail/ProcessDialog";
import { ConsentDialog } from "../settings/ConsentDialog";
import { TrackDetailPanel } from "../detail/TrackDetailPanel";
import { TrackList } from "../tracks/TrackList";
import { Button, IconButton, ProgressBar, SearchBox, Select, TextInput, cx } from "../widgets";
import {
  chooseSort,
  countTracks,
  filtersActive,
  genreChoices,
  noFilters,
  prepareSortValues,
  sortKeys,
  tabs,
  filterTracks,
  sortTracks,
  trackSearch,
  type Counters,
  type Filters,
  type Sort,
  type SortKey,
  type TabId,
} from "./logic";

export async function saveField(track: TrackInfo, field: TagKey, text: string): Promise<void> {
  const proposed = { ...track.proposed, [field]: text };
  if (!isDesktop) {
    const { previewUpdate } = await loadPreview();
    app().upsertTrack(previewUpdate(track, proposed));
    return;
  }
  try {
    app().upsertTrack(await api.updateTrack(track.id, proposed));
  } catch (e) {
    app().toast("error", `No se pudo guardar el cambio: ${errorText(e)}`);
  }
}

const notBusy = (t: TrackInfo) => t.status !== "done" && t.status !== "analyzing";

function ProgressStrip() {
  const analyzing = useAppStore((s) => s.analyzing);
  const processing = useAppStore((s) => s.processing);
  const job = processing ?? analyzing;
  if (!job) return null;
  return (
    <div className="glass flex items-center gap-3 rounded-2xl px-4 py-3">
      <div className="min-w-0 flex-1">
        <div className="mb-1.5 flex items-center justify-between gap-3 text-sm">
          <span className="truncate">
            {processing ? "Procesando" : "Analizando"} · {job.current || "preparando…"}
          </span>
          <span className="shrink-0 text-text-2 tabular-nums">
            {job.done} / {job.total}
          </span>
        </div>
        <ProgressBar value={job.done} max={job.total} />
      </div>
      <Button size="sm" variant="ghost" icon={X} onClick={() => void api.cancelAnalyze().catch(() => {})}>
        Cancelar
      </Button>
    </div>
  );
}

/** Whether the element's one line of text is cut short; measured again as its box changes. */
function useCut(ref: RefObject<HTMLElement | null>): boolean {
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => setCut(el.scrollWidth > el.clientWidth);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return cut;
}

/** A text folded to one line, so that it does not take the list's room; a click unfolds it. */
function FoldedText({ children }: { children: ReactNode }) {
  const [unfolded, setUnfolded] = useState(false);
  const line = useRef<HTMLSpanElement>(null);
  const cut = useCut(line);
  return (
    <button
      type="button"
      aria-expanded={unfolded}
      onClick={() => setUnfolded((v) => !v)}
      className="flex min-w-0 flex-1 items-center gap-1.5 text-left text-text-2"
    >
      <span ref={line} className={cx("min-w-0 flex-1", !unfolded && "truncate")}>
        {children}
      </span>
      {(cut || unfolded) && <ChevronDown size={15} aria-hidden className={cx("shrink-0 transition", unfolded && "rotate-180")} />}
    </button>
  );
}

function ConsentBanner({ busy }: { busy: boolean }) {
  const consent = useAppStore((s) => s.settings.online_consent);
  const [asking, setAsking] = useState(false);
  if (!isDesktop || consent) return null;
  const activate = async () => {
    setAsking(false);
    await app().saveSettings({ online_consent: true });
    const ids = app().tracks.filter(notBusy).map((t) => t.id);
    if (ids.length) await api.analyze(ids).catch((e) => app().toast("error", errorText(e)));
  };
  return (
    <div className="glass flex items-center gap-3 rounded-2xl py-1 pr-1 pl-3 text-sm">
      <Globe size={18} aria-hidden className="shrink-0 text-accent" />
      <FoldedText>
        <strong className="font-medium text-text">La identificación online está desactivada.</strong> Ahora solo se usa el
        nombre del archivo, por eso salen como no identificadas. Al activarla se envía la huella del audio y el artista y el
        título buscados, nunca la canción.
      </FoldedText>
      <Button size="sm" variant="primary" disabled={busy} onClick={() => setAsking(true)}>
        Activar y analizar de nuevo
      </Button>
      {asking && (
        <ConsentDialog
          confirmLabel="Activar y analizar de nuevo"
          onConfirm={() => void activate()}
          onCancel={() => setAsking(false)}
        />
      )}
    </div>
  );
}

// Memoised: a keystroke or a sort draws the workspace again, and its tabs stay as they were.
const TabList = memo(function TabList({ tab, counters, onTab }: { tab: TabId; counters: Counters; onTab: (tab: TabId) => void }) {
  return (
    <div role="tablist" aria-label="Filtrar" className="flex max-w-full gap-1 overflow-x-auto">
      {tabs
        .filter((t) => t.id === "all" || t.id === tab || counters[t.counter] > 0)
        .map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            onClick={() => onTab(t.id)}
            className={cx(
              "flex h-9 shrink-0 items-center gap-1.5 rounded-xl px-3 text-sm",
              tab === t.id ? "bg-accent-soft text-accent" : "text-text-2 hover:bg-glass-hover",
            )}
          >
            {t.label}
            <span className="text-xs opacity-70">{counters[t.counter]}</span>
          </button>
        ))}
    </div>
  );
});

const sortOptions = sortKeys.map((k) => k.key);
const sortLabels = Object.fromEntries(sortKeys.map((k) => [k.key, k.label]));

// The filter row has a line of its own only where the window is tall enough to spare it.
const filterRoomQuery = "(min-width: 601px) and (min-height: 800px)";

export function TrackWorkspace({ browseFolder }: { browseFolder: () => void }) {
  const tracks = useAppStore((s) => s.tracks);
  const selected = useAppStore((s) => s.selected);
  const openId = useAppStore((s) => s.openTrackId);
  const analyzing = useAppStore((s) => s.analyzing !== null);
  const processing = useAppStore((s) => s.processing !== null);
  const busy = analyzing || processing;
  const filterRoom = useMedia(filterRoomQuery);
  const narrow = useNarrow();

  const [search, setSearch] = useState("");
  const [tab, setTab] = useState<TabId>("all");
  const [sort, setSort] = useState<Sort>({ key: "file", dir: 1 });
  const [filters, setFilters] = useState<Filters>(noFilters);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [dialog, setDialog] = useState<TrackInfo[] | null>(null);

  const counters = useMemo(() => countTracks(tracks), [tracks]);
  const genres = useMemo(() => genreChoices(tracks), [tracks]);
  useEffect(() => {
    if (filters.genre && !genres.some((g) => g.toLowerCase() === filters.genre.toLowerCase())) {
      setFilters((f) => ({ ...f, genre: "" }));
    }
  }, [genres, filters.genre]);

  useEffect(() => prepareSortValues(tracks), [tracks]);
  const sorted = useMemo(() => sortTracks(tracks, sort), [tracks, sort]);
  useEffect(() => trackSearch.prepare(sorted), [sorted]);
  const visible = useNarrowed(sorted, search.trim().toLowerCase(), [tab, filters], (from) =>
    filterTracks(from, { tab, filters, search }),
  );
  const active = filtersActive(filters);
  const pending = useMemo(() => tracks.filter((t) => t.status === "pending" || t.status === "failed"), [tracks]);
  const toProcess = useMemo(() => tracksIn(tracks, selected).filter(notBusy), [tracks, selected]);

  const toggleAll = () => {
    const ids = visible.map((t) => t.id);
    const all = ids.length > 0 && ids.every((id) => selected.has(id));
    const next = new Set(selected);
    for (const id of ids) {
      if (all) next.delete(id);
      else next.add(id);
    }
    app().setSelected(next);
  };

  const selectHigh = () => {
    const ids = tracks.filter((t) => t.confidence === "high" && t.status !== "done").map((t) => t.id);
    app().setSelected(ids);
    app().toast("info", ids.length ? `${ids.length} canciones confirmadas seleccionadas.` : "No hay canciones confirmadas.");
  };

  const removeSelected = async () => {
    const ids = [...selected];
    try {
      await api.removeTracks(ids);
      app().removeTracks(ids);
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  const analyze = () =>
    void api.analyze(pending.map((t) => t.id)).catch((e) => app().toast("error", errorText(e)));

  const showFilters = filterRoom || filtersOpen;
  // Kept from one draw to the next, so that the memoised selects are not drawn again on a tick.
  const setKey = useCallback((key: string) => setFilters((f) => ({ ...f, key })), []);
  const setGenre = useCallback((genre: string) => setFilters((f) => ({ ...f, genre })), []);
  const setSortKey = useCallback((k: string) => setSort((s) => chooseSort(s, k as SortKey, false)), []);

  return (
    <div className="flex min-h-0 flex-1 gap-4">
      <div className="flex h-full min-w-0 flex-1 flex-col gap-2">
        <div data-above-list className="flex flex-col gap-2">
          <ConsentBanner busy={busy} />
          <ProgressStrip />
          <div className="flex flex-wrap items-center gap-2">
            <SearchBox label="Buscar canciones" value={search} onChange={setSearch} />
            <TabList tab={tab} counters={counters} onTab={setTab} />
            {!filterRoom && (
              <IconButton
                icon={SlidersHorizontal}
                label={filtersOpen ? "Ocultar filtros y orden" : "Mostrar filtros y orden"}
                active={filtersOpen || active}
                onClick={() => setFiltersOpen((v) => !v)}
              />
            )}
            <IconButton icon={Plus} label="Añadir más música" disabled={busy} onClick={browseFolder} />
            <IconButton icon={CheckCheck} label="Seleccionar las confirmadas" disabled={busy} onClick={selectHigh} />
            <IconButton
              icon={ListX}
              label="Quitar de la lista las seleccionadas (no borra archivos)"
              disabled={busy || selected.size === 0}
              onClick={() => void removeSelected()}
            />
            <span className="mx-1 h-6 w-px bg-line" aria-hidden />
            {pending.length > 0 ? (
              <Button variant="primary" icon={Wand2} disabled={busy || !isDesktop} onClick={analyze} className="h-9">
                Analizar {pending.length}
              </Button>
            ) : (
              <Button
                variant="primary"
                icon={Play}
                className="h-9"
                disabled={busy || toProcess.length === 0}
                onClick={() => setDialog(toProcess)}
              >
                {toProcess.length ? `Procesar ${toProcess.length}` : "Procesar"}
              </Button>
            )}
          </div>
          {showFilters && (
            <div role="group" aria-label="Filtros y orden" className="flex flex-wrap items-center gap-2 text-sm">
              <Select
                label="Filtrar por género"
                value={filters.genre}
                onChange={setGenre}
                options={genres}
                all="Todos los géneros"
              />
              <Select
                label="Filtrar por tono"
                value={filters.key}
                onChange={setKey}
                options={camelotCodesByKey}
                all="Todos los tonos"
                labels={camelotName}
              />
              <Select
                label="Filtrar por la rueda Camelot"
                value={filters.key}
                onChange={setKey}
                options={camelotCodes}
                all="Rueda Camelot"
              />
              <span className="text-text-2">BPM</span>
              <TextInput
                type="number"
                aria-label="BPM mínimo"
                placeholder="desde"
                min={40}
                max={300}
                value={filters.bpmMin}
                onChange={(e) => setFilters((f) => ({ ...f, bpmMin: e.target.value }))}
                className="w-20"
              />
              <span className="text-text-3">–</span>
              <TextInput
                type="number"
                aria-label="BPM máximo"
                placeholder="hasta"
                min={40}
                max={300}
                value={filters.bpmMax}
                onChange={(e) => setFilters((f) => ({ ...f, bpmMax: e.target.value }))}
                className="w-20"
              />
              {active && (
                <Button size="sm" variant="ghost" onClick={() => setFilters(noFilters)}>
                  Quitar filtros
                </Button>
              )}
              <span className="ml-auto flex items-center gap-2">
                <span className="text-text-2">Ordenar</span>
                <Select
                  label="Ordenar por"
                  value={sort.key}
                  onChange={setSortKey}
                  options={sortOptions}
                  labels={sortLabels}
                />
                <IconButton
                  icon={ArrowDownUp}
                  label={sort.dir === 1 ? "De menos a más" : "De más a menos"}
                  onClick={() => setSort((s) => ({ ...s, dir: s.dir === 1 ? -1 : 1 }))}
                />
              </span>
            </div>
          )}
        </div>
        {/* Out of the flow, so that however many rows there are the page keeps to the window and
            the table scrolls in what is left; a window too short for 13 rem scrolls as a whole.
            The cards of a narrow window scroll with the page, which gives them all its height. */}
        <div data-list-slot className={cx(!narrow && "relative min-h-[13rem] flex-1")}>
          <div className={cx(!narrow && "absolute inset-0")}>
            {visible.length === 0 ? (
              <div className="glass flex flex-col items-center gap-3 rounded-2xl px-4 py-10 text-sm text-text-2">
                <p>{search ? `Nada coincide con «${search}».` : "No hay canciones en este filtro."}</p>
                {active && (
                  <Button size="sm" onClick={() => setFilters(noFilters)}>
                    Quitar filtros
                  </Button>
                )}
              </div>
            ) : (
              <TrackList
                tracks={visible}
                selected={selected}
                sort={sort}
                openId={openId}
                editAllowed={!processing}
                onSort={(k) => setSort((s) => chooseSort(s, k, true))}
                onToggle={(id) => app().toggleSelected(id)}
                onToggleAll={toggleAll}
                onSelect={(ids) => app().setSelected(ids)}
                onOpen={(id) => app().openTrack(openId === id ? null : id)}
                onEdit={(t, field, text) => void saveField(t, field, text)}
              />
            )}
          </div>
        </div>
      </div>
      {openId && <TrackDetailPanel key={openId} id={openId} />}
      {dialog && <ProcessDialog tracks={dialog} onClose={() => setDialog(null)} />}
    </div>
  );
}

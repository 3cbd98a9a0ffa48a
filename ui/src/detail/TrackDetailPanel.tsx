import { FolderOpen, ImagePlus, Loader2, Pause, Play, Search, X, ZoomIn } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { api } from "../lib/api";
import { errorText, isDesktop, openDialog } from "../lib/bridge";
import { folderOf, formatDuration, formatSize } from "../lib/format";
import { camelotOf, keyName } from "../lib/keys";
import { loadPreview } from "../lib/preview";
import { tagKeys, type Candidate, type TagData, type TagKey, type TrackInfo } from "../lib/types";
import { useDesk, useNarrow } from "../lib/useMedia";
import { app, useAppStore } from "../store/appStore";
import { isPlayable, usePlayerStore } from "../store/playerStore";
import { playLabel } from "../tracks/cells";
import { ArtworkImage } from "../widgets/ArtworkImage";
import { Button, ConfidenceBadge, Field, IconButton, TextInput, cx } from "../widgets";
import { ConfirmDialog } from "../widgets/ConfirmDialog";
import { Modal } from "../widgets/Modal";

const fields: { key: TagKey; label: string; wide?: boolean }[] = [
  { key: "artist", label: "Artista", wide: true },
  { key: "title", label: "Título", wide: true },
  { key: "featured", label: "Artistas invitados", wide: true },
  { key: "album", label: "Álbum" },
  { key: "album_artist", label: "Artista del álbum" },
  { key: "genre", label: "Género" },
  { key: "year", label: "Año" },
  { key: "track_number", label: "Nº de pista" },
  { key: "bpm", label: "BPM" },
  { key: "key", label: "Tono" },
  { key: "composer", label: "Compositor" },
  { key: "comment", label: "Comentario", wide: true },
];

/** Trimmed values, with blanks sent as null. */
export function cleanTags(form: TagData): TagData {
  const out = {} as TagData;
  for (const k of tagKeys) {
    const v = form[k]?.trim();
    out[k] = v ? v : null;
  }
  return out;
}

const joinName = (form: TagData) => [form.artist, form.title].filter((v) => v && v.trim()).join(" ");

function PlayCorner({ track }: { track: TrackInfo }) {
  const playing = usePlayerStore((s) => s.trackId === track.id && s.playing);
  const loading = usePlayerStore((s) => s.trackId === track.id && s.loading);
  if (!isDesktop || !isPlayable(track.ext)) return null;
  const Icon = loading ? Loader2 : playing ? Pause : Play;
  return (
    <button
      type="button"
      aria-label={playing ? "Pausar" : "Escuchar"}
      title={playing ? "Pausar" : "Escuchar"}
      onClick={() => void usePlayerStore.getState().toggle(track.id, playLabel(track))}
      className="absolute -right-1.5 -bottom-1.5 flex size-8 items-center justify-center rounded-full bg-accent text-on-accent shadow"
    >
      <Icon size={15} aria-hidden className={loading ? "animate-spin" : undefined} />
    </button>
  );
}

function ArtworkZoom({ track }: { track: TrackInfo }) {
  const [big, setBig] = useState(false);
  const has = track.artwork_source != null;
  const side = Math.round(Math.min(640, 0.68 * Math.min(window.innerWidth, window.innerHeight)));
  return (
    <span className="relative shrink-0">
      <button
        type="button"
        disabled={!has}
        aria-label={has ? "Ver carátula en grande" : "Sin carátula"}
        title={has ? "Ver en grande" : undefined}
        onClick={() => setBig(true)}
        className="group relative block rounded-2xl"
      >
        <ArtworkImage trackId={track.id} hasArtwork={has} size={88} thumb={false} />
        {has && (
          <span className="absolute inset-0 flex items-center justify-center rounded-lg bg-black/40 text-white opacity-0 transition group-hover:opacity-100">
            <ZoomIn size={20} aria-hidden />
          </span>
        )}
      </button>
      <PlayCorner track={track} />
      {big && <BigArtwork track={track} side={side} onClose={() => setBig(false)} />}
    </span>
  );
}

function BigArtwork({ track, side, onClose }: { track: TrackInfo; side: number; onClose: () => void }) {
  const focus = useRef<HTMLButtonElement>(null);
  return (
    <Modal
      label="Carátula en grande"
      onClose={onClose}
      initialFocus={focus}
      className="static flex w-auto max-w-none flex-col items-center gap-3 overflow-visible border-0 bg-transparent p-0 shadow-none backdrop:bg-black/70"
    >
      <button type="button" aria-label="Hacer pequeña la carátula" title="Hacer pequeña" onClick={onClose}>
        <ArtworkImage trackId={track.id} hasArtwork size={side} thumb={false} />
      </button>
      <p className="text-sm text-white">{playLabel(track)}</p>
      <Button ref={focus} size="sm" onClick={onClose}>
        Hacer pequeña
      </Button>
      <IconButton icon={X} label="Cerrar" onClick={onClose} className="fixed top-4 right-4 text-white" />
    </Modal>
  );
}

export function TrackDetailPanel({ id }: { id: string }) {
  const track = useAppStore((s) => s.tracks.find((t) => t.id === id));
  const processing = useAppStore((s) => s.processing !== null);
  const desk = useDesk();
  const narrow = useNarrow();
  const [form, setForm] = useState<TagData | null>(track ? { ...track.proposed } : null);
  const [query, setQuery] = useState("");
  const [candidates, setCandidates] = useState<Candidate[] | null>(null);
  const [searching, setSearching] = useState(false);

  useEffect(() => {
    if (track) setForm({ ...track.proposed });
  }, [track]);

  const [asking, setAsking] = useState(false);
  const dirtyNow = useRef(false);
  const formRef = useRef<HTMLDivElement>(null);

  // Escape closes the panel, but an edit is never dropped without asking; a dialog or a cell
  // that takes the key for itself keeps it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || document.querySelector("dialog[open]")) return;
      // Taken here: the engine would otherwise hand this same key to the dialog about to open, as a cancel.
      e.preventDefault();
      if (dirtyNow.current) setAsking(true);
      else app().openTrack(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!track || !form) return null;
  const locked = processing || track.status === "done" || track.status === "analyzing";
  const dirty = JSON.stringify(form) !== JSON.stringify(track.proposed);
  dirtyNow.current = dirty;
  const close = () => app().openTrack(null);

  // Saving or discarding disables the footer's buttons; the one that had the focus would drop
  // it to the page, so it moves to the first field.
  const footerFocused = () => !!document.activeElement?.closest("[data-detail-footer]");
  const focusForm = (was: boolean) => {
    if (was && (footerFocused() || document.activeElement === document.body)) {
      formRef.current?.querySelector("input")?.focus();
    }
  };

  const save = async () => {
    const proposed = cleanTags(form);
    const fromFooter = footerFocused();
    if (!isDesktop) {
      const { previewUpdate } = await loadPreview();
      focusForm(fromFooter);
      app().upsertTrack(previewUpdate(track, proposed));
      return;
    }
    try {
      const saved = await api.updateTrack(id, proposed);
      focusForm(fromFooter);
      app().upsertTrack(saved);
      app().toast("ok", "Cambios guardados. Se escribirán en el archivo al procesar.");
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  const discard = () => {
    focusForm(footerFocused());
    setForm({ ...track.proposed });
  };

  const chooseArtwork = async () => {
    try {
      const picked = await openDialog({
        directory: false,
        multiple: false,
        title: "Elige una carátula",
        filters: [{ name: "Imagen", extensions: ["jpg", "jpeg", "png", "webp"] }],
      });
      if (!picked) return;
      app().upsertTrack(await api.setArtworkFromFile(id, picked[0]));
      app().bumpArtwork(id);
    } catch (e) {
      app().toast("error", `No se pudo usar esa imagen: ${errorText(e)}`);
    }
  };

  const removeArtwork = async () => {
    try {
      app().upsertTrack(await api.clearArtwork(id));
      app().bumpArtwork(id);
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  const search = async () => {
    const q = query.trim() || joinName(form);
    if (!q) return;
    setSearching(true);
    try {
      setCandidates(await api.searchCandidates(id, q));
    } catch (e) {
      // The toast says why; an empty list would read as a search that found nothing.
      app().toast("error", errorText(e));
      setCandidates(null);
    } finally {
      setSearching(false);
    }
  };

  const apply = async (c: Candidate) => {
    try {
      app().upsertTrack(await api.applyCandidate(id, c.mbid));
      app().bumpArtwork(id);
      setCandidates(null);
      app().toast("ok", `Aplicado: ${c.artist} — ${c.title}`);
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  const code = camelotOf(form.key);
  const messages = [
    ...(track.error ? [{ text: track.error, className: "text-bad" }] : []),
    ...(track.duplicate_reason ? [{ text: track.duplicate_reason, className: "text-warn" }] : []),
    ...track.notes.map((text) => ({ text, className: "text-text-2" })),
  ];

  const panel = (
    <aside
      aria-label="Detalle de la canción"
      onClick={(e) => e.stopPropagation()}
      className={cx(
        "flex flex-col overflow-hidden rounded-3xl",
        desk ? "glass-strong absolute inset-0" : "solid h-full",
        !desk && !narrow && "ml-auto w-[min(26rem,calc(100vw-1.5rem))]",
        narrow && "w-full",
      )}
    >
      <div className="flex items-start gap-3 border-b border-line-soft p-4">
        <ArtworkZoom track={track} />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-base font-semibold">{track.proposed.title || "Sin título"}</h2>
          <p className="truncate text-sm text-text-2">{track.proposed.artist || "Artista desconocido"}</p>
          <div className="mt-1.5 flex flex-wrap items-center gap-2">
            <ConfidenceBadge value={track.confidence} score={track.match_score} basis={track.match_basis} />
            <span className="text-[0.6875rem] text-text-3 uppercase">
              {track.ext} · {formatDuration(track.duration_secs)} · {formatSize(track.size)}
            </span>
          </div>
        </div>
        <IconButton icon={X} label="Cerrar detalle" onClick={close} />
      </div>
      <div className="flex-1 space-y-4 overflow-y-auto p-4">
        <div className="glass space-y-2 rounded-2xl p-3 text-sm">
          <div>
            <p className="text-xs text-text-3">Archivo original</p>
            <p className="selectable break-all">{track.file_name}</p>
          </div>
          <div>
            <p className="text-xs text-text-3">Nombre nuevo</p>
            <p className={cx("selectable break-all", track.proposed_file_name ? "text-accent" : "text-text-2")}>
              {track.proposed_file_name ?? "Falta artista o título"}
            </p>
          </div>
          {track.output_path && (
            <Button
              size="sm"
              variant="ghost"
              icon={FolderOpen}
              onClick={() => api.reveal(track.output_path!).catch((e) => app().toast("error", errorText(e)))}
            >
              {" Mostrar en el Explorador"}
            </Button>
          )}
        </div>
        {track.match_basis.length > 0 && (
          <div>
            <h3 className="mb-1 text-xs font-semibold text-text-2">
              Coincidencia{track.match_score != null && ` · ${track.match_score}%`}
            </h3>
            <ul className="list-disc space-y-0.5 pl-5 text-sm text-text-2">
              {track.match_basis.map((b, i) => (
                <li key={i}>{b}</li>
              ))}
            </ul>
          </div>
        )}
        {messages.length > 0 && (
          <ul className="space-y-1 text-sm">
            {messages.map((m, i) => (
              <li key={i} className={m.className}>
                {m.text}
              </li>
            ))}
          </ul>
        )}
        <div className="flex gap-2">
          <Button size="sm" icon={ImagePlus} disabled={locked} onClick={() => void chooseArtwork()}>
            {track.artwork_source ? "Cambiar carátula" : "Añadir carátula"}
          </Button>
          {track.artwork_source && (
            <Button size="sm" variant="ghost" disabled={locked} onClick={() => void removeArtwork()}>
              Quitar
            </Button>
          )}
        </div>
        <div ref={formRef} className="grid grid-cols-2 gap-3">
          {fields.map((f) => (
            <div key={f.key} className={f.wide ? "col-span-2" : undefined}>
              <Field label={f.key === "key" && code ? `Tono · ${keyName(form.key)} · ${code}` : f.label}>
                <TextInput
                  value={form[f.key] ?? ""}
                  disabled={locked}
                  onChange={(e) => setForm({ ...form, [f.key]: e.target.value })}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && dirty && !locked) void save();
                  }}
                />
              </Field>
            </div>
          ))}
        </div>
        <div>
          <h3 className="mb-2 text-xs font-semibold text-text-2">Buscar en MusicBrainz</h3>
          <div className="flex gap-2">
            <TextInput
              value={query}
              disabled={locked}
              placeholder={joinName(form) || "Artista y título"}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !searching) void search();
              }}
            />
            <IconButton icon={Search} label="Buscar" disabled={locked || searching} onClick={() => void search()} />
          </div>
          {searching ? (
            <div className="shimmer mt-2 h-16 rounded-xl" />
          ) : (
            candidates && (
              <div className="mt-2 flex flex-col gap-1">
                {candidates.length === 0 ? (
                  <p className="text-sm text-text-2">Sin resultados.</p>
                ) : (
                  candidates.map((c) => (
                    <button
                      key={c.mbid}
                      type="button"
                      onClick={() => void apply(c)}
                      className="flex items-center gap-3 rounded-xl px-3 py-2 text-left hover:bg-glass-hover"
                    >
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-sm">{c.title}</span>
                        <span className="block truncate text-xs text-text-2">
                          {c.artist}
                          {c.album && ` · ${c.album}`}
                          {c.year && ` · ${c.year}`}
                        </span>
                      </span>
                      <span className="text-xs text-text-2">{c.score}%</span>
                    </button>
                  ))
                )}
              </div>
            )
          )}
        </div>
        <p className="selectable text-xs break-all text-text-3">{folderOf(track.path)}</p>
      </div>
      <div data-detail-footer className="flex justify-end gap-2 border-t border-line-soft p-3">
        <Button variant="ghost" disabled={!dirty} onClick={discard}>
          Descartar
        </Button>
        <Button variant="primary" disabled={!dirty || locked} onClick={() => void save()}>
          Guardar cambios
        </Button>
      </div>
      {asking && (
        <ConfirmDialog
          title="¿Descartar los cambios?"
          confirmLabel="Descartar cambios"
          cancelLabel="Seguir editando"
          onConfirm={() => {
            setAsking(false);
            close();
          }}
          onCancel={() => setAsking(false)}
        >
          <p>Los cambios de esta canción aún no se han guardado.</p>
        </ConfirmDialog>
      )}
    </aside>
  );

  // Beside the list and as tall as the workspace, out of the flow so that its body scrolls
  // instead of making the page taller.
  if (desk) return <div className="relative w-[23.75rem] shrink-0">{panel}</div>;
  return createPortal(
    <div
      className="fixed inset-x-0 top-0 z-30 flex bg-black/40 p-3 backdrop-blur-sm"
      style={{ bottom: "var(--dock-h, 0px)" }}
      onClick={close}
    >
      {panel}
    </div>,
    document.body,
  );
}

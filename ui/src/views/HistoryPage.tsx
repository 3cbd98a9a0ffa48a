import { ArrowRight, FolderOpen, History, RefreshCw, Undo2 } from "lucide-react";
import { memo, useMemo, useRef, useState } from "react";
import { useLoadedList } from "./useLoadedList";
import { api } from "../lib/api";
import { errorText } from "../lib/bridge";
import { formatDate } from "../lib/format";
import type { HistoryEntry } from "../lib/types";
import { app } from "../store/appStore";
import { useWindowRows } from "../widgets/useWindowRows";
import { Button, ConfidenceBadge, EmptyState, IconButton, PageHeader, cx } from "../widgets";
import { ConfirmDialog } from "../widgets/ConfirmDialog";
import { groupByBatch, undoText } from "./library";

const statusWords = {
  ok: { text: "Hecho", className: "text-ok" },
  failed: { text: "Error", className: "text-bad" },
  undone: { text: "Deshecho", className: "text-text-3" },
};

type Item = { head: HistoryEntry[] } | { entry: HistoryEntry; last: boolean };

/** The batches laid flat, a heading before each, so that only the rows on screen are drawn. */
export function historyItems(entries: HistoryEntry[]): Item[] {
  const items: Item[] = [];
  for (const group of groupByBatch(entries)) {
    items.push({ head: group });
    group.forEach((entry, i) => items.push({ entry, last: i === group.length - 1 }));
  }
  return items;
}

function BatchHead({ group }: { group: HistoryEntry[] }) {
  const first = group[0];
  const n = group.length;
  return (
    <header className="glass-flat mt-3 rounded-t-2xl border-b-line-soft px-4 py-2.5 text-xs text-text-2">
      <span className="font-medium text-text">{formatDate(first.processed_at)}</span>
      {" · "}
      {n === 1 ? `${n} canción · ` : `${n} canciones · `}
      {first.mode === "copy" ? "copias en carpeta de salida" : "archivos originales modificados"}
    </header>
  );
}

const HistoryRow = memo(function HistoryRow({
  e,
  last,
  onUndo,
}: {
  e: HistoryEntry;
  last: boolean;
  onUndo: (e: HistoryEntry) => void;
}) {
  const word = statusWords[e.status];
  return (
    <div
      role="listitem"
      className={cx(
        "group flex items-center gap-3 border-x border-line bg-glass px-4 py-2.5",
        last ? "rounded-b-2xl border-b" : "border-b border-b-line-soft",
      )}
    >
      <div className="flex min-w-0 flex-1 flex-col gap-0.5 tab:flex-row tab:items-center tab:gap-2">
        <span className="truncate text-sm text-text-2" title={e.original_path}>
          {e.original_name}
        </span>
        <ArrowRight size={14} aria-hidden className="hidden shrink-0 text-text-3 tab:block" />
        <span className={cx("truncate text-sm", e.status === "ok" ? "text-text" : "text-text-3")} title={e.new_path}>
          {e.status === "failed" ? e.error || "Error" : e.new_name}
        </span>
      </div>
      <ConfidenceBadge value={e.confidence} />
      <span className={cx("w-16 text-xs", word.className)}>{word.text}</span>
      {e.status === "ok" && (
        <span className="flex gap-1 desk:opacity-0 desk:group-focus-within:opacity-100 desk:group-hover:opacity-100">
          <IconButton
            icon={FolderOpen}
            label="Mostrar en el Explorador"
            onClick={() => void api.reveal(e.new_path).catch((err) => app().toast("error", errorText(err)))}
          />
          <IconButton icon={Undo2} label="Deshacer" onClick={() => onUndo(e)} />
        </span>
      )}
    </div>
  );
});

function HistoryRows({ entries, onUndo }: { entries: HistoryEntry[]; onUndo: (e: HistoryEntry) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const items = useMemo(() => historyItems(entries), [entries]);
  const rows = useWindowRows(ref, items.length, (i) => ("head" in items[i] ? 3.25 : 3.5));
  const margin = rows.options.scrollMargin;
  return (
    <div ref={ref} role="list" aria-label="Cambios" className="relative" style={{ height: rows.getTotalSize() }}>
      {rows.getVirtualItems().map((v) => {
        const item = items[v.index];
        return (
          <div
            key={"head" in item ? `b:${item.head[0].batch_id}` : `e:${item.entry.id}`}
            ref={rows.measureElement}
            data-index={v.index}
            className="absolute inset-x-0 top-0"
            style={{ transform: `translateY(${v.start - margin}px)` }}
          >
            {"head" in item ? <BatchHead group={item.head} /> : <HistoryRow e={item.entry} last={item.last} onUndo={onUndo} />}
          </div>
        );
      })}
    </div>
  );
}

export function HistoryPage() {
  const [entries, setEntries, load] = useLoadedList(api.history);
  const [pending, setPending] = useState<HistoryEntry | null>(null);

  const undo = async (entry: HistoryEntry) => {
    setPending(null);
    try {
      const updated = await api.undo(entry.id);
      setEntries((list) => list && list.map((e) => (e.id === updated.id ? updated : e)));
      app().toast("ok", "Cambio deshecho.");
    } catch (e) {
      app().toast("error", errorText(e));
    }
  };

  return (
    <div className="mx-auto max-w-5xl">
      <PageHeader
        title="Historial"
        subtitle="Cada cambio que Velmora ha hecho en tus archivos."
        actions={<IconButton icon={RefreshCw} label="Actualizar" onClick={() => void load()} />}
      />
      {!entries && <div className="shimmer h-40 rounded-2xl" />}
      {entries && entries.length === 0 && (
        <EmptyState
          icon={History}
          title="Aún no hay cambios"
          text="Cuando proceses canciones, verás aquí el nombre original, el nuevo y podrás deshacer los cambios."
          action={
            <Button variant="primary" onClick={() => app().setView("overview")}>
              Ir a Inicio
            </Button>
          }
        />
      )}
      {entries && <HistoryRows entries={entries} onUndo={setPending} />}
      {pending && (
        <ConfirmDialog
          title="¿Deshacer este cambio?"
          confirmLabel="Deshacer"
          onConfirm={() => void undo(pending)}
          onCancel={() => setPending(null)}
        >
          <p>{undoText(pending)}</p>
        </ConfirmDialog>
      )}
    </div>
  );
}

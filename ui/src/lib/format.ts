import type { Confidence, TrackStatus } from "./types";

export const confidenceLabels: Record<Confidence, string> = {
  high: "Confirmada",
  medium: "Probable",
  low: "No identificada",
  none: "Sin analizar",
};

export const statusLabels: Record<TrackStatus, string> = {
  pending: "En cola",
  analyzing: "Analizando",
  ready: "Para revisar",
  processing: "Procesando",
  done: "Procesado",
  failed: "Error",
  skipped: "Omitido",
};

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1073741824) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${(bytes / 1073741824).toFixed(2)} GB`;
}

export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds)) return "—";
  const total = Math.round(seconds);
  const s = total % 60;
  return `${Math.floor(total / 60)}:${String(s).padStart(2, "0")}`;
}

const rfc3339 = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?([Zz]|[+-]\d{2}:\d{2})$/;
const dateFormat = new Intl.DateTimeFormat("es-ES", {
  day: "2-digit",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

export function formatDate(text: string): string {
  if (!rfc3339.test(text)) return text;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : dateFormat.format(d);
}

export function folderOf(path: string): string {
  const i = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return i > 0 ? path.slice(0, i) : path;
}

/** Counts as "1 canción" / "3 canciones" style texts. */
export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

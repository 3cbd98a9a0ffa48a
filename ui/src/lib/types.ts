export const tagKeys = [
  "title",
  "artist",
  "featured",
  "album",
  "album_artist",
  "genre",
  "year",
  "track_number",
  "composer",
  "comment",
  "bpm",
  "key",
] as const;
export type TagKey = (typeof tagKeys)[number];
export type TagData = Record<TagKey, string | null>;

export type TrackStatus = "pending" | "analyzing" | "ready" | "processing" | "done" | "failed" | "skipped";
export type Confidence = "none" | "low" | "medium" | "high";

export interface TrackInfo {
  id: string;
  path: string;
  file_name: string;
  ext: string;
  size: number;
  duration_secs: number | null;
  bitrate_kbps: number | null;
  existing: TagData;
  proposed: TagData;
  proposed_file_name: string | null;
  has_existing_artwork: boolean;
  artwork_source: string | null;
  confidence: Confidence;
  sources: string[];
  notes: string[];
  status: TrackStatus;
  error: string | null;
  duplicate_group: string | null;
  duplicate_reason: string | null;
  output_path: string | null;
  match_score: number | null;
  match_basis: string[];
}

export interface JobProgress {
  done: number;
  total: number;
  current: string;
  ok: number;
  failed: number;
  /** Processing only: tracks a check left alone, counted apart from failures. */
  skipped?: number;
}

export interface ScanProgress {
  found: number;
  current_dir: string;
}

export type Theme = "dark" | "light" | "system";

export interface Settings {
  theme: Theme;
  output_mode: "copy" | "in_place";
  output_dir: string | null;
  naming_pattern: string;
  scan_subfolders: boolean;
  fetch_artwork: boolean;
  id3_version: "v23" | "v24";
  default_genre: string;
  title_case: boolean;
  auto_select_high: boolean;
  backup_originals: boolean;
  backup_dir: string | null;
  acoustid_key: string;
  use_musicbrainz: boolean;
  use_acoustid: boolean;
  use_coverart: boolean;
  online_consent: boolean;
}

export interface HistoryEntry {
  id: number;
  batch_id: string;
  processed_at: string;
  original_path: string;
  new_path: string;
  original_name: string;
  new_name: string;
  artist: string | null;
  title: string | null;
  confidence: Confidence;
  status: "ok" | "failed" | "undone";
  mode: "copy" | "in_place";
  backup_path: string | null;
  error: string | null;
}

export interface LibraryEntry {
  path: string;
  file_name: string;
  title: string | null;
  artist: string | null;
  album: string | null;
  genre: string | null;
  year?: string | null;
  duration_secs: number | null;
  processed_at: string;
  exists: boolean;
}

export interface Candidate {
  artist: string;
  title: string;
  album: string | null;
  year: string | null;
  mbid: string;
  score: number;
}

export interface ServiceStatus {
  name: string;
  enabled: boolean;
  ok: boolean;
  message: string;
}

export function emptyTags(): TagData {
  return Object.fromEntries(tagKeys.map((k) => [k, null])) as TagData;
}

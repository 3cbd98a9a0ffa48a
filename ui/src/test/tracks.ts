import { emptyTags, type TagData, type TrackInfo } from "../lib/types";

export function track(id: string, over: Partial<TrackInfo> = {}, tags: Partial<TagData> = {}): TrackInfo {
  return {
    id,
    path: `/música/${id}.mp3`,
    file_name: `${id}.mp3`,
    ext: "mp3",
    size: 1000,
    duration_secs: 200,
    bitrate_kbps: 320,
    existing: emptyTags(),
    proposed: { ...emptyTags(), ...tags },
    proposed_file_name: null,
    has_existing_artwork: false,
    artwork_source: null,
    confidence: "none",
    sources: [],
    notes: [],
    status: "pending",
    error: null,
    duplicate_group: null,
    duplicate_reason: null,
    output_path: null,
    match_score: null,
    match_basis: [],
    ...over,
  };
}

// Sample tracks for the browser preview, loaded on demand as its own small script.
import { emptyTags, type Confidence, type LibraryEntry, type TagData, type TrackInfo } from "../lib/types";

const folder = "/home/ejemplo/Descargas/";

export function previewFileName(tags: TagData, ext: string): string | null {
  if (!tags.artist || !tags.title) return null;
  const feat = tags.featured ? ` feat. ${tags.featured}` : "";
  return `${tags.artist}${feat} - ${tags.title}.${ext}`;
}

interface Sample {
  file: string;
  tags: Partial<TagData>;
  confidence: Confidence;
  extra?: Partial<TrackInfo>;
}

const clipTwo = "lia_montero_ft_mc_brisa-noche_de_verano_(official_video).mp3";
const songTwo: Partial<TagData> = {
  artist: "Lía Montero",
  title: "Noche de Verano",
  featured: "MC Brisa",
  album: "Calor de Barrio",
  genre: "Hip Hop",
  year: "2005",
};

const samples: Sample[] = [
  {
    file: "mc-rayo-baile-da-lua-320kbps.mp3",
    tags: { artist: "MC Rayo", title: "Baile da Lua", genre: "Brazilian Funk", bpm: "130", key: "Am" },
    confidence: "medium",
  },
  {
    file: clipTwo,
    tags: songTwo,
    confidence: "high",
    extra: { sources: ["filename", "acoustid", "musicbrainz"] },
  },
  {
    file: "DJ Tavo - Sarrada Forte (short video).mp3",
    tags: { artist: "DJ Tavo", title: "Sarrada Forte", genre: "Brazilian Funk", bpm: "130", key: "F#m" },
    confidence: "medium",
    extra: { notes: ["Posible versión o edición no oficial."] },
  },
  {
    file: "dj-nando-feat-mc-kiara-vem-pro-fluxo-128kbps.mp3",
    tags: {
      artist: "DJ Nando",
      featured: "MC Kiara",
      title: "Vem pro Fluxo",
      genre: "Brazilian Funk",
      year: "2023",
      bpm: "128",
      key: "C",
    },
    confidence: "high",
    extra: { sources: ["filename", "musicbrainz"] },
  },
  {
    file: "track_07_final_master(1).mp3",
    tags: {},
    confidence: "low",
    extra: { notes: ["No se ha podido identificar. Edítala a mano o búscala en MusicBrainz."] },
  },
  { file: "brega funk mix verao 2022 pra paredao.mp3", tags: { genre: "Brega Funk" }, confidence: "low" },
  {
    file: "Lía Montero ft. MC Brisa - Noche de Verano.mp3",
    tags: songTwo,
    confidence: "high",
    extra: { duplicate_group: "g1", duplicate_reason: `Mismo audio que «${clipTwo}».` },
  },
  {
    file: "piseiro-joao-serra-forro-da-madrugada.mp3",
    tags: { artist: "João Serra", title: "Forró da Madrugada", genre: "Piseiro", year: "2021" },
    confidence: "high",
    extra: { sources: ["filename", "acoustid", "musicbrainz"] },
  },
];

export function previewTracks(): TrackInfo[] {
  return samples.map(({ file, tags, confidence, extra }) => {
    const proposed = { ...emptyTags(), ...tags };
    return {
      id: `preview-${file}`,
      path: folder + file,
      file_name: file,
      ext: "mp3",
      size: 4200000 + 31000 * file.length,
      duration_secs: 150 + file.length,
      bitrate_kbps: 128,
      existing: emptyTags(),
      proposed,
      proposed_file_name: previewFileName(proposed, "mp3"),
      has_existing_artwork: false,
      artwork_source: null,
      confidence,
      sources: ["filename"],
      notes: ["Vista previa: datos de ejemplo, no son archivos reales."],
      status: "ready",
      error: null,
      duplicate_group: null,
      duplicate_reason: null,
      output_path: null,
      match_score: null,
      match_basis: [],
      ...extra,
    };
  });
}

export function previewUpdate(track: TrackInfo, proposed: TagData): TrackInfo {
  const named = Boolean(proposed.artist && proposed.title);
  const raise = named && (track.confidence === "low" || track.confidence === "none");
  return {
    ...track,
    proposed,
    proposed_file_name: previewFileName(proposed, track.ext),
    sources: track.sources.includes("manual") ? track.sources : [...track.sources, "manual"],
    confidence: raise ? "medium" : track.confidence,
  };
}

// Many sample tracks and library rows, for measuring the page at scale in the browser preview.
const artists = ["MC Rayo", "Lía Montero", "DJ Tavo", "DJ Nando", "João Serra", "Kiara", "Los Brisa", "Nina Sol"];
const genres = ["Brazilian Funk", "Hip Hop", "Piseiro", "Brega Funk", "House", "Reggaetón"];
const keys = ["Am", "C", "F#m", "G", "Dm", "Bb", "E", "C#m"];
const confidences: Confidence[] = ["high", "medium", "low", "none"];

export function manyTracks(n: number): TrackInfo[] {
  const base = previewTracks()[0];
  return Array.from({ length: n }, (_, i) => {
    const artist = artists[i % artists.length];
    const title = `Canción ${i + 1}`;
    const file = `${artist.toLowerCase().replace(/\W+/g, "-")}-cancion-${i + 1}.mp3`;
    const proposed = {
      ...emptyTags(),
      artist,
      title,
      genre: genres[i % genres.length],
      year: String(1990 + (i % 35)),
      bpm: String(90 + (i % 70)),
      key: keys[i % keys.length],
    };
    return {
      ...base,
      id: `sample-${i}`,
      path: folder + file,
      file_name: file,
      proposed,
      proposed_file_name: previewFileName(proposed, "mp3"),
      confidence: confidences[i % confidences.length],
      match_score: 50 + (i % 50),
      notes: [],
    };
  });
}

/**
 * A stand-in for the back end's analysis: every track in turn goes analysing, then ready, as events
 * would say. The back end analyses four tracks at a time, each taking about a second; this sends
 * ten times as many events (80 a second).
 */
export function standInAnalysis(tracks: TrackInfo[], emit: (t: TrackInfo) => void, perTick = 4, tickMs = 50): () => void {
  let at = 0;
  const timer = setInterval(() => {
    for (let k = 0; k < perTick && at < tracks.length * 2; k++, at++) {
      const t = tracks[at % tracks.length];
      emit({ ...t, status: at < tracks.length ? "analyzing" : "ready" });
    }
    if (at >= tracks.length * 2) clearInterval(timer);
  }, tickMs);
  return () => clearInterval(timer);
}

// Newest first, as get_library answers: one every 20 minutes, back from the newest.
export function manyLibraryEntries(n: number): LibraryEntry[] {
  const step = 20 * 60_000;
  const start = Date.UTC(2024, 0, 1);
  return Array.from({ length: n }, (_, i) => {
    const artist = artists[i % artists.length];
    return {
      path: `/home/ejemplo/Música/Velmora/${artist} - Canción ${i + 1}.mp3`,
      file_name: `${artist} - Canción ${i + 1}.mp3`,
      title: `Canción ${i + 1}`,
      artist,
      album: `Disco ${(i % 400) + 1}`,
      genre: genres[i % genres.length],
      duration_secs: 150 + (i % 120),
      processed_at: new Date(start + (n - i) * step).toISOString(),
      exists: i % 97 !== 0,
    };
  });
}

#pragma once
// The session's records and their JSON forms. A Track never leaves the back end:
// only its TrackInfo is answered or announced.

#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/result.h"

namespace velmora {

using OptText = std::optional<std::string>;

struct TagData {
  OptText title;
  OptText artist;  // main artist(s), without featured artists
  OptText featured;
  OptText album;
  OptText album_artist;
  OptText genre;
  OptText year;
  OptText track_number;
  OptText composer;
  OptText comment;
  OptText bpm;
  OptText key;

  bool operator==(const TagData&) const = default;
};

// The twelve fields in order, with their JSON keys and their names in the notes.
struct TagField {
  const char* key;
  OptText TagData::*member;
  const char* label;
};

inline constexpr std::array<TagField, 12> kTagFields = {{
    {"title", &TagData::title, "título"},
    {"artist", &TagData::artist, "artista"},
    {"featured", &TagData::featured, "artistas invitados"},
    {"album", &TagData::album, "álbum"},
    {"album_artist", &TagData::album_artist, "artista del álbum"},
    {"genre", &TagData::genre, "género"},
    {"year", &TagData::year, "año"},
    {"track_number", &TagData::track_number, "nº de pista"},
    {"composer", &TagData::composer, "compositor"},
    {"comment", &TagData::comment, "comentario"},
    {"bpm", &TagData::bpm, "BPM"},
    {"key", &TagData::key, "tono"},
}};

// Some of the fields, by their place in kTagFields.
using TagFieldSet = std::bitset<kTagFields.size()>;

constexpr size_t tag_field_index(OptText TagData::*member) {
  size_t i = 0;
  while (i < kTagFields.size() && kTagFields[i].member != member) ++i;
  return i;
}

enum class TrackStatus : uint8_t { pending, analyzing, ready, processing, done, failed, skipped };
enum class Confidence : uint8_t { none, low, medium, high };  // codes order the levels

const char* status_word(TrackStatus s);
const char* confidence_word(Confidence c);
// Exact words only: everything else, "none" included, reads as none.
Confidence confidence_from_text(std::string_view text);

struct TrackInfo {
  std::string id;
  std::string path;
  std::string file_name;
  std::string ext;  // without the dot, ASCII lower case
  uint64_t size = 0;
  std::optional<double> duration_secs;
  std::optional<uint32_t> bitrate_kbps;
  TagData existing;
  TagData proposed;
  OptText proposed_file_name;
  bool has_existing_artwork = false;
  OptText artwork_source;  // "existing", "manual" or "coverart"
  Confidence confidence = Confidence::none;
  std::vector<std::string> sources;
  std::vector<std::string> notes;
  TrackStatus status = TrackStatus::pending;
  OptText error;
  OptText duplicate_group;
  OptText duplicate_reason;
  OptText output_path;
  std::optional<uint8_t> match_score;
  std::vector<std::string> match_basis;
};

struct Artwork {
  std::vector<uint8_t> data;
  std::string mime;
};

struct Track {
  TrackInfo info;
  std::optional<Artwork> artwork;
  OptText fingerprint;
  std::optional<std::vector<uint32_t>> fingerprint_raw;
  bool artwork_cleared = false;
  // The MusicBrainz recording and release the proposal was built from.
  OptText recording_mbid;
  OptText release_mbid;
  // The modification time the scan saw (ns since the epoch), with info.size: processing
  // refuses a file that changed since, as its proposal no longer fits it.
  std::optional<int64_t> mtime_ns;
  // The proposed fields the user set by hand: an analysis keeps them, a candidate the
  // user applies replaces them.
  TagFieldSet hand_set;
  // The path's own bytes when they are not UTF-8 (names unpacked from old archives);
  // info.path then shows each stray byte as U+FFFD. Empty when info.path is the path.
  std::string raw_path;
};

// The path every file operation on the track uses.
inline const std::string& file_path(const Track& track) {
  return track.raw_path.empty() ? track.info.path : track.raw_path;
}

// Points the track at `path` (its bytes as the file system has them): info.path and
// info.file_name get the readable forms, raw_path the bytes when they differ.
void set_track_path(Track& track, const std::string& path);

inline int64_t time_ns(const timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline TrackInfo track_info_of(const Track& track) {
  return track.info;
}
inline Track clone_track(const Track& track) {
  return track;
}
inline TagData clone_tag_data(const TagData& tags) {
  return tags;
}

nlohmann::ordered_json write_tag_data(const TagData& tags);
nlohmann::ordered_json write_track_info(const TrackInfo& info);
std::string track_info_json(const TrackInfo& info);
std::string track_infos_json(const std::vector<TrackInfo>& infos);
// The TrackInfo of every track as one JSON array, written without copies.
std::string tracks_json(const std::vector<Track>& tracks);

// Reads a TagData from a JSON value: each key missing or null is absent, a string is
// its text, anything else is refused. Other keys are ignored.
Result<TagData> read_tag_data(const nlohmann::json& value);

// JSON text of any value; bytes that are not UTF-8 are replaced, so an answer or
// an event never fails to serialise.
std::string json_text(const nlohmann::ordered_json& value);
std::string json_text(const nlohmann::json& value);

// A short description of a JSON value's type for reader errors ("integer `5`").
std::string json_kind(const nlohmann::json& value);

}  // namespace velmora

/*
 * Writes the result of one identification into a track and reconciles it with what the user and
 * the file already had. apply_identification replaces the whole proposal, so a caller must save
 * the old one first to be able to hand it to keep_hand_edits afterwards. fill_bpm_key works on
 * whatever proposal the track holds when it is called.
 */
#include "identify/outcome.h"

#include <algorithm>
#include <charconv>

#include "identify/features/tag_forms.h"
#include "naming/utf8.h"

namespace velmora {

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

void push_unique(std::vector<std::string>& list, const std::string& text) {
  if (!contains(list, text)) list.push_back(text);
}

void apply_identification(IdentifyOutcome outcome, Track& track) {
  TrackInfo& info = track.info;
  info.proposed = std::move(outcome.proposed);
  info.sources = std::move(outcome.sources);
  info.notes = std::move(outcome.notes);
  info.match_basis = std::move(outcome.match_basis);
  info.confidence = outcome.confidence;
  info.match_score = outcome.match_score;
  track.recording_mbid = std::move(outcome.recording_mbid);
  track.release_mbid = std::move(outcome.release_mbid);
  // A duration the track already has wins; the outcome's only fills a gap.
  if (!info.duration_secs) info.duration_secs = outcome.duration_secs;
  // Text and raw form move as a pair, so an outcome without a fingerprint leaves the track's
  // earlier pair untouched.
  if (outcome.fingerprint) {
    track.fingerprint = std::move(outcome.fingerprint);
    track.fingerprint_raw = std::move(outcome.fingerprint_raw);
  }
  // Without a new cover the current artwork, its source and the cleared flag all stay as they
  // were.
  if (outcome.artwork) {
    track.artwork = std::move(outcome.artwork);
    info.artwork_source = "coverart";
    track.artwork_cleared = false;
  }
}

void keep_hand_edits(Track& track, const TagData& by_hand) {
  if (track.hand_set.none()) return;
  std::string kept;
  // Bit i of hand_set stands for kTagFields[i], so reordering that table would change which fields
  // a set bit protects.
  for (size_t i = 0; i < kTagFields.size(); ++i) {
    if (!track.hand_set.test(i)) continue;
    const auto member = kTagFields[i].member;
    track.info.proposed.*member = by_hand.*member;
    if (!kept.empty()) kept += ", ";
    kept += kTagFields[i].label;
  }
  push_unique(track.info.sources, "manual");
  push_unique(track.info.notes, "Se mantuvieron tus cambios en: " + kept);
}

namespace {

bool blank(const OptText& text) {
  return !text || is_blank(*text);
}

// The shortest text that reads back as the same float ("128", "127.5").
std::string shortest_decimal(float value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

void fill_bpm_key(Track& track, const std::optional<Features>& features) {
  const TagData& existing = track.info.existing;
  TagData& proposed = track.info.proposed;
  // When neither the tags nor the analysis has a value, the reset turns blank text into an absent
  // field.
  if (blank(proposed.bpm)) {
    if (existing.bpm)
      proposed.bpm = existing.bpm;
    else if (features && features->bpm)
      proposed.bpm = normalize_bpm(shortest_decimal(*features->bpm));
    else
      proposed.bpm.reset();
  }
  if (blank(proposed.key)) {
    if (existing.key)
      proposed.key = existing.key;
    else if (features && features->key)
      proposed.key = features->key;
    else
      proposed.key.reset();
  }
}

}  // namespace velmora

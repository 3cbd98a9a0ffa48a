#pragma once
// What one identification decides for a track, carried in one record until it is
// written back into the session entry by id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identify/fingerprint/fingerprint.h"
#include "state/records.h"

namespace velmora {

struct IdentifyOutcome {
  TagData proposed;
  std::vector<std::string> sources;  // each word at most once, in the order added
  std::vector<std::string> notes;
  std::vector<std::string> match_basis;
  Confidence confidence = Confidence::none;
  std::optional<uint8_t> match_score;
  std::optional<double> duration_secs;
  std::optional<Artwork> artwork;  // cover art downloaded for the proposal
  OptText fingerprint;
  std::optional<std::vector<uint32_t>> fingerprint_raw;
  OptText recording_mbid;
  OptText release_mbid;
};

// Appends a copy unless an equal text is already in the list.
void push_unique(std::vector<std::string>& list, const std::string& text);
bool contains(const std::vector<std::string>& list, const std::string& text);

// Moves the outcome into the session's track; the caller holds the tracks lock.
void apply_identification(IdentifyOutcome outcome, Track& track);

// After an identification was applied: every field the user set by hand gets back its
// value from `by_hand` (the proposal the identification replaced), "manual" stays among
// the sources and a note names the fields kept.
void keep_hand_edits(Track& track, const TagData& by_hand);

// Fills a blank proposed BPM and key from the tags, else from the audio analysis.
void fill_bpm_key(Track& track, const std::optional<Features>& features);

}  // namespace velmora

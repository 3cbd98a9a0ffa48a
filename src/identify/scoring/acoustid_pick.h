#pragma once
// The AcoustID recording that best fits what the file says, among the results that
// score close to the best one.
#include <optional>
#include <string>
#include <vector>

#include "identify/acoustid/acoustid.h"
#include "identify/source_comparison.h"

namespace velmora {

struct AcoustIdPick {
  std::string recording_id;
  std::string title;
  OptText artist;  // names with their join phrases, trimmed; absent when empty
  double score = 0.0;
};

// Every artist's name followed by its join phrase, trimmed; absent when that is empty.
OptText aid_artist_text(const AidRecording& recording);

std::optional<AcoustIdPick> pick_acoustid_recording(const std::vector<AidResult>& results,
                                                    const std::vector<SourceReading>& readings);

}  // namespace velmora

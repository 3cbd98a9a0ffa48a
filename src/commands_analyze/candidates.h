#pragma once
// Searching MusicBrainz by hand from the track panel, and applying the recording the
// user chose.
#include <cstdint>
#include <string>
#include <vector>

#include "state/records.h"
#include "state/result.h"

namespace velmora {

class App;
struct AppState;

struct Candidate {
  std::string artist;
  std::string title;
  OptText album;
  OptText year;
  std::string mbid;
  uint32_t score = 0;
};

std::string candidates_json(const std::vector<Candidate>& candidates);

// An empty query searches the track's proposed artist and title.
Result<std::vector<Candidate>> search_candidates(AppState& state, const std::string& id,
                                                 const std::string& query);

// Rebuilds the track's proposal from the recording with high confidence, stores it and
// announces it.
Result<TrackInfo> apply_candidate(const App& app, AppState& state, const std::string& id,
                                  const std::string& mbid);

}  // namespace velmora

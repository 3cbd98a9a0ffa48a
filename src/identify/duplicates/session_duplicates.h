#pragma once
// The grouping over the live session without holding the tracks lock while it works.
#include <cstdint>
#include <optional>
#include <vector>

#include "identify/duplicates/group_duplicates.h"

namespace velmora {

struct AppState;

struct DuplicateSnapshot {
  uint64_t generation = 0;
  DuplicateInputs inputs;
};
DuplicateSnapshot take_duplicate_snapshot(AppState& state);

// Writes the marks when no change reached the session since the snapshot; answers the
// changed tracks in session order, or nothing when the session moved.
std::optional<std::vector<TrackInfo>> write_marks_if_current(AppState& state, uint64_t generation,
                                                             DuplicateMarks marks);

// Copies under the lock, groups outside it and writes back; when the session changes
// under two tries in a row, the third groups under the lock. Answers the changed tracks.
std::vector<TrackInfo> regroup_duplicates(AppState& state);

}  // namespace velmora

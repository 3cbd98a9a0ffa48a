/*
 * Keeps duplicate marks current while other threads may edit the session. A snapshot ties the
 * copied inputs to the session's generation number, and the marks, which are kept by position, are
 * written only while that number still stands. The changed records are then copied out in short
 * holdings of the lock, falling back from positions to ids once the number moves. The last resort
 * does it all in one holding.
 */
#include "identify/duplicates/session_duplicates.h"

#include <algorithm>
#include <unordered_map>

#include "state/app_state.h"

namespace velmora {

namespace {

constexpr int kTriesOutsideTheLock = 2;
// Records copied per holding of the lock for the events after a regrouping.
constexpr size_t kInfosPerHolding = 256;

// Walks tracks and ids side by side in one pass, so the ids must be in session order: one out of
// order would never match, and it and all after it would be left out.
std::vector<TrackInfo> infos_of(const std::vector<Track>& tracks,
                                const std::vector<std::string>& ids) {
  std::vector<TrackInfo> infos;
  infos.reserve(ids.size());
  size_t k = 0;
  for (const Track& t : tracks) {
    if (k < ids.size() && t.info.id == ids[k]) {
      infos.push_back(track_info_of(t));
      ++k;
    }
  }
  return infos;
}

// The current records of the changed tracks, a few hundred per holding of the lock;
// should the session move meanwhile, the rest are found by id.
std::vector<TrackInfo> copy_changed(AppState& state, uint64_t generation,
                                    const std::vector<size_t>& positions,
                                    const std::vector<std::string>& ids) {
  std::vector<TrackInfo> infos;
  infos.reserve(positions.size());
  while (infos.size() < positions.size()) {
    auto tracks = state.tracks.lock();
    // The lock is let go between rounds, so the generation is checked again each time; positions
    // index the right tracks only while it is unchanged.
    if (state.tracks_generation.load() != generation) {
      std::unordered_map<std::string_view, const Track*> by_id;
      for (const Track& t : *tracks) by_id.emplace(t.info.id, &t);
      for (size_t k = infos.size(); k < positions.size(); ++k) {
        if (auto it = by_id.find(ids[k]); it != by_id.end())
          infos.push_back(track_info_of(*it->second));
      }
      // Tracks no longer in the session were skipped, so infos may stay shorter than positions and
      // the loop's own condition might never end it.
      break;
    }
    // With 600 changed tracks the holdings copy 256, 256 and 88 records.
    const size_t end = std::min(positions.size(), infos.size() + kInfosPerHolding);
    for (size_t k = infos.size(); k < end; ++k)
      infos.push_back(track_info_of((*tracks)[positions[k]]));
  }
  return infos;
}

}  // namespace

DuplicateSnapshot take_duplicate_snapshot(AppState& state) {
  // The buffer is made and its pages touched before the lock: tens of megabytes.
  size_t items = 0;
  {
    auto tracks = state.tracks.lock();
    items = duplicate_items_needed(*tracks);
  }
  std::vector<uint32_t> buffer(items);
  DuplicateSnapshot snapshot;
  auto tracks = state.tracks.lock();
  // Read in the same holding as the inputs, so that the number describes exactly the tracks
  // copied.
  snapshot.generation = state.tracks_generation.load();
  snapshot.inputs = duplicate_inputs(*tracks, std::move(buffer));
  return snapshot;
}

std::optional<std::vector<TrackInfo>> write_marks_if_current(AppState& state, uint64_t generation,
                                                             DuplicateMarks marks) {
  std::vector<size_t> changed;
  std::vector<std::string> ids;
  {
    auto tracks = state.tracks.lock();
    // Nothing has been written at this point, and nullopt tells the caller so; an empty vector
    // means the marks were written and none changed.
    if (state.tracks_generation.load() != generation) return std::nullopt;
    changed = write_duplicate_marks(*tracks, std::move(marks));
    ids.reserve(changed.size());
    for (size_t i : changed) ids.push_back((*tracks)[i].info.id);
  }
  return copy_changed(state, generation, changed, ids);
}

std::vector<TrackInfo> regroup_duplicates(AppState& state) {
  for (int attempt = 0; attempt < kTriesOutsideTheLock; ++attempt) {
    DuplicateSnapshot snapshot = take_duplicate_snapshot(state);
    auto written =
        write_marks_if_current(state, snapshot.generation, duplicate_marks(snapshot.inputs));
    if (written) return std::move(*written);
  }
  auto tracks = state.tracks.lock();
  return infos_of(*tracks, group_duplicates(*tracks));
}

}  // namespace velmora

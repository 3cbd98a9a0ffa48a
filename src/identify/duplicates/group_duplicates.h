#pragma once
// Likely duplicates across the whole session: the same file name, the same audio, or the
// same proposed song. Linked tracks form one group, marked on every member.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/records.h"

namespace velmora {

// What the rules read from the session, by position in session order. Copied out
// under the tracks lock so the quadratic audio rule can run without it.
struct DuplicateInputs {
  struct Song {
    std::string artist;
    std::string title;
  };
  std::vector<std::string> ids;
  std::vector<std::string> file_names;
  std::vector<std::optional<Song>> songs;  // both proposed parts present
  std::vector<std::optional<double>> durations;
  std::vector<uint32_t> items;  // every fingerprint's compared items, one after another
  std::vector<size_t> print_start;
  std::vector<size_t> print_size;  // 0: no fingerprint
};

// Each position's marks as the rules give them.
struct DuplicateMarks {
  std::vector<OptText> groups;
  std::vector<OptText> reasons;
};

// The fingerprint items duplicate_inputs copies, so that its buffer can be made and
// touched beforehand, outside the lock.
size_t duplicate_items_needed(const std::vector<Track>& tracks);
DuplicateInputs duplicate_inputs(const std::vector<Track>& tracks,
                                 std::vector<uint32_t> buffer = {});
// Runs the rules; the audio rule's pairs are spread over the processor's threads.
DuplicateMarks duplicate_marks(const DuplicateInputs& inputs);
// Writes the marks, position by position, into the tracks they were computed from;
// answers the positions whose marks changed, in session order.
std::vector<size_t> write_duplicate_marks(std::vector<Track>& tracks, DuplicateMarks marks);

// All three steps at once; answers the ids whose marks changed, in session order. The
// caller holds the tracks lock.
std::vector<std::string> group_duplicates(std::vector<Track>& tracks);

// The best bit agreement of two raw fingerprints over offsets of up to 12 items.
double fingerprint_similarity(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace velmora

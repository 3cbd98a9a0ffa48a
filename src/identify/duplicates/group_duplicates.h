#pragma once
// Likely duplicates across the whole session: the same file name, the same audio, or the
// same proposed song. Linked tracks form one group, marked on every member.
#include <cstdint>
#include <string>
#include <vector>

#include "state/records.h"

namespace velmora {

// Rewrites every track's duplicate marks; answers the ids whose marks changed, in
// session order. The caller holds the tracks lock.
std::vector<std::string> group_duplicates(std::vector<Track>& tracks);

// The best bit agreement of two raw fingerprints over offsets of up to 12 items.
double fingerprint_similarity(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace velmora

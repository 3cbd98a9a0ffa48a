#pragma once
// The one form in which pictures from outside an audio file are stored as a track's
// artwork: a small PNG or JPEG kept byte for byte, anything else re-encoded as a
// JPEG, scaled down first when its larger side is over 1400 px. Pure computation,
// callable from any thread.

#include <cstdint>
#include <vector>

#include "state/records.h"
#include "state/result.h"

namespace velmora {

inline constexpr int kArtworkMinSide = 50;
inline constexpr int kArtworkKeepSide = 1400;
inline constexpr size_t kArtworkKeepBytes = 2 * 1024 * 1024;
inline constexpr int kArtworkBox = 1200;
inline constexpr int kArtworkQuality = 90;

Result<Artwork> normalize_artwork(std::vector<uint8_t> bytes);

}  // namespace velmora

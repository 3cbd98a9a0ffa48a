#pragma once
// The small JPEG the page shows in its lists: the picture averaged by area into the
// 192 × 192 box (small pictures are enlarged to fit it too).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "commands_session/artwork_image.h"

namespace velmora {

inline constexpr int kThumbnailBox = 192;
inline constexpr int kThumbnailQuality = 82;

// Any failure (not a picture we decode, too large, damaged) gives none.
std::optional<std::vector<uint8_t>> artwork_thumbnail(std::span<const uint8_t> bytes);

// The thumbnail of a picture decoded at full size or scaled by its decoder.
std::optional<std::vector<uint8_t>> thumbnail_of(const DecodedImage& decoded);

// Area average of 8-bit RGB pixels from width × height to new_width × new_height.
std::vector<uint8_t> area_resize_rgb8(const std::vector<uint8_t>& pixels, int width, int height,
                                      int new_width, int new_height);

}  // namespace velmora

#pragma once
// What a JPEG's segments tell before any pixel is decoded, walked as libjpeg walks
// them, so a picture whose decoding would hold the caller for seconds is refused first.

#include <cstddef>
#include <cstdint>
#include <span>

#include "state/result.h"

namespace velmora {

struct JpegLayout {
  size_t scans = 0;  // counted up to one past the limit asked for
  bool progressive = false;
  int width = 0;  // from the first frame header, 0 without one
  int height = 0;
};

JpegLayout read_jpeg_layout(std::span<const uint8_t> bytes, size_t scan_limit);

// Errors: "la imagen JPEG tiene más de 100 barridos" and "la imagen JPEG progresiva es
// demasiado grande para decodificarla".
Result<void> check_jpeg_work(std::span<const uint8_t> bytes);

}  // namespace velmora

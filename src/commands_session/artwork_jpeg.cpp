#include "commands_session/artwork_jpeg.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora {

namespace {

// Real encoders write a dozen scans at most.
constexpr size_t kMaxJpegScans = 100;

// Every scan of a progressive JPEG is a pass over the whole picture, and the
// decoder makes about two more to fill its buffer of coefficients and to turn it
// into pixels, however small the scans are (and whatever the scaling). Encoders
// write 10 to 12 scans, and real covers come up to 8000 x 8000 pixels; baseline
// pictures decode in one pass and are bounded by the memory allowance alone.
constexpr uint64_t kPassesBesideTheScans = 2;
constexpr uint64_t kMaxProgressiveWork = 8000ull * 8000 * (12 + kPassesBesideTheScans);

bool is_standalone_marker(uint8_t marker) {
  return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

// Progressive frames, Huffman or arithmetic coded, differential or not.
bool is_progressive_frame(uint8_t marker) {
  return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

bool is_frame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The offset of the 0xFF just before the next marker code at or after `at`. Between
// segments libjpeg skips, with only a warning, any byte other than 0xFF, fill bytes
// and stuffed zeros: a scan hidden behind them is still decoded.
size_t next_marker(std::span<const uint8_t> bytes, size_t at) {
  while (at + 1 < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at - 1);
    if (!hit) break;
    size_t code = size_t(static_cast<const uint8_t*>(hit) - bytes.data()) + 1;
    while (code < bytes.size() && bytes[code] == 0xFF) ++code;
    if (code >= bytes.size()) break;
    if (bytes[code] != 0x00) return code - 1;
    at = code + 1;
  }
  return bytes.size();
}

// The offset of the next marker after a scan's entropy-coded data: an 0xFF that is
// neither a stuffed zero nor a restart marker.
size_t after_entropy_data(std::span<const uint8_t> bytes, size_t at) {
  while (at + 1 < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at - 1);
    if (!hit) return bytes.size();
    at = size_t(static_cast<const uint8_t*>(hit) - bytes.data());
    const uint8_t next = bytes[at + 1];
    if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) return at;
    at += 2;
  }
  return bytes.size();
}

}  // namespace

// A picture inside an APP segment is skipped with it. Damaged structure ends the
// walk and is left to the decoder to report.
JpegLayout read_jpeg_layout(std::span<const uint8_t> bytes, size_t scan_limit) {
  JpegLayout layout;
  bool framed = false;
  size_t at = 2;
  while (layout.scans <= scan_limit) {
    at = next_marker(bytes, at);
    if (at + 1 >= bytes.size()) break;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xD9) break;
    if (is_standalone_marker(marker)) {
      at += 2;
      continue;
    }
    if (at + 3 >= bytes.size()) break;
    const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (is_frame(marker) && !framed && at + 8 < bytes.size()) {
      framed = true;
      layout.progressive = is_progressive_frame(marker);
      layout.height = bytes[at + 5] << 8 | bytes[at + 6];
      layout.width = bytes[at + 7] << 8 | bytes[at + 8];
    }
    // libjpeg skips nothing after a length under 2, and looks for a marker from there.
    at += 2 + std::max<size_t>(length, 2);
    if (marker == 0xDA) {
      ++layout.scans;
      at = after_entropy_data(bytes, at);
    }
  }
  return layout;
}

Result<void> check_jpeg_work(std::span<const uint8_t> bytes) {
  const JpegLayout layout = read_jpeg_layout(bytes, kMaxJpegScans);
  if (layout.scans > kMaxJpegScans) {
    return err("la imagen JPEG tiene más de " + std::to_string(kMaxJpegScans) + " barridos");
  }
  const uint64_t work =
      uint64_t(layout.width) * uint64_t(layout.height) * (layout.scans + kPassesBesideTheScans);
  if (layout.progressive && work > kMaxProgressiveWork) {
    return err("la imagen JPEG progresiva es demasiado grande para decodificarla");
  }
  return {};
}

}  // namespace velmora

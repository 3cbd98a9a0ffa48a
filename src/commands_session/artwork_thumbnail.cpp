#include "commands_session/artwork_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "commands_session/artwork_image.h"

namespace velmora {

namespace {

struct Share {
  int to;         // the destination index
  double weight;  // the part of that destination covered by the source index
};

// For each source index, the destination indices it overlaps and by how much: a
// destination index d covers the source span [d * scale, (d + 1) * scale).
std::vector<std::vector<Share>> area_shares(int from, int to) {
  const double scale = double(from) / to;
  std::vector<std::vector<Share>> shares(static_cast<size_t>(from));
  for (int d = 0; d < to; ++d) {
    const double begin = d * scale;
    const double end = (d + 1) * scale;
    const int last = std::min(from - 1, int(std::ceil(end)) - 1);
    for (int s = int(std::floor(begin)); s <= last; ++s) {
      const double overlap = std::min(end, double(s + 1)) - std::max(begin, double(s));
      if (overlap > 0) shares[static_cast<size_t>(s)].push_back({d, overlap / scale});
    }
  }
  return shares;
}

}  // namespace

std::vector<uint8_t> area_resize_rgb8(const std::vector<uint8_t>& pixels, int width, int height,
                                      int new_width, int new_height) {
  const auto across = area_shares(width, new_width);
  const auto down = area_shares(height, new_height);
  const size_t out_row = size_t(new_width) * 3;
  std::vector<double> sums(out_row * size_t(new_height), 0.0);
  std::vector<double> row(out_row);
  // One source row at a time, so the work buffer stays the size of the result.
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0);
    const uint8_t* src = pixels.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      for (const Share& s : across[size_t(x)]) {
        for (int c = 0; c < 3; ++c) row[size_t(s.to) * 3 + c] += s.weight * src[size_t(x) * 3 + c];
      }
    }
    for (const Share& s : down[size_t(y)]) {
      double* dst = sums.data() + size_t(s.to) * out_row;
      for (size_t i = 0; i < out_row; ++i) dst[i] += s.weight * row[i];
    }
  }
  std::vector<uint8_t> out(sums.size());
  for (size_t i = 0; i < sums.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(sums[i]), 0L, 255L));
  }
  return out;
}

std::optional<std::vector<uint8_t>> artwork_thumbnail(std::span<const uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return std::nullopt;
  auto rgb = to_rgb8(decoded->image.get());
  if (!rgb) return std::nullopt;
  auto pixels = rgb8_pixels(rgb->get());
  if (!pixels) return std::nullopt;
  const Size size = fit_in_box(decoded->width, decoded->height, kThumbnailBox);
  auto small = image_from_rgb8(
      area_resize_rgb8(*pixels, decoded->width, decoded->height, size.width, size.height),
      size.width, size.height);
  if (!small) return std::nullopt;
  auto jpeg = encode_jpeg(small->get(), kThumbnailQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

}  // namespace velmora

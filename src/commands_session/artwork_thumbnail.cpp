#include "commands_session/artwork_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "commands_session/artwork_image.h"

namespace velmora {

namespace {

// The source indices one destination index covers: it spans [begin, end) of the
// source, its first and last source indices possibly only in part; its weights add
// up to `size`.
struct Span {
  double begin;
  double end;
  double size;
  int first;
  int last;
};

// The destination covers `extent` source pixels of which `from` whole ones are
// there: a picture the decoder scaled down lacks the part of a pixel at its end,
// and the last spans average what is there.
std::vector<Span> area_spans(double extent, int from, int to) {
  const double scale = extent / to;
  std::vector<Span> spans;
  spans.reserve(size_t(to));
  for (int d = 0; d < to; ++d) {
    const double begin = d * scale;
    const double end = (d + 1) * scale;
    const double size = extent > from && end > from ? from - begin : scale;
    spans.push_back(
        {begin, end, size, int(std::floor(begin)), std::min(from - 1, int(std::ceil(end)) - 1)});
  }
  return spans;
}

// The part of the destination index that source index s covers.
double weight(const Span& span, int s) {
  return (std::min(span.end, double(s + 1)) - std::max(span.begin, double(s))) / span.size;
}

// The area average fed one source row at a time: only sums of the result's size
// are held, never the whole source picture.
struct AreaAverage {
  std::vector<Span> across;
  std::vector<Span> down;
  std::vector<double> row;
  std::vector<double> sums;
  int y = 0;
  size_t next_down = 0;  // the first span that may cover row y
};

// `shrink` is the decoder's own scaling of a picture of width x height, each side
// rounded down.
AreaAverage start_area_average(int width, int height, int shrink, int new_width, int new_height) {
  const size_t out_row = size_t(new_width) * 3;
  return {area_spans(double(width) / shrink, width / shrink, new_width),
          area_spans(double(height) / shrink, height / shrink, new_height),
          std::vector<double>(out_row), std::vector<double>(out_row * size_t(new_height), 0.0)};
}

void add_row(AreaAverage& a, const uint8_t* src) {
  for (size_t d = 0; d < a.across.size(); ++d) {
    const Span& span = a.across[d];
    double* out = a.row.data() + d * 3;
    out[0] = out[1] = out[2] = 0.0;
    for (int x = span.first; x <= span.last; ++x) {
      const double w = weight(span, x);
      for (int c = 0; c < 3; ++c) out[c] += w * src[size_t(x) * 3 + size_t(c)];
    }
  }
  // Spans move forward with the rows, so the ones covering this row follow the cursor.
  while (a.next_down < a.down.size() && a.down[a.next_down].last < a.y) ++a.next_down;
  for (size_t d = a.next_down; d < a.down.size() && a.down[d].first <= a.y; ++d) {
    const Span& span = a.down[d];
    const double w = weight(span, a.y);
    double* dst = a.sums.data() + d * a.row.size();
    for (size_t i = 0; i < a.row.size(); ++i) dst[i] += w * a.row[i];
  }
  ++a.y;
}

std::vector<uint8_t> finish_area_average(const AreaAverage& a) {
  std::vector<uint8_t> out(a.sums.size());
  for (size_t i = 0; i < a.sums.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(a.sums[i]), 0L, 255L));
  }
  return out;
}

}  // namespace

std::vector<uint8_t> area_resize_rgb8(const std::vector<uint8_t>& pixels, int width, int height,
                                      int new_width, int new_height) {
  auto average = start_area_average(width, height, 1, new_width, new_height);
  for (int y = 0; y < height; ++y) add_row(average, pixels.data() + size_t(y) * size_t(width) * 3);
  return finish_area_average(average);
}

std::optional<std::vector<uint8_t>> artwork_thumbnail(std::span<const uint8_t> bytes) {
  auto decoded = decode_image_for_box(bytes, kThumbnailBox);
  if (!decoded) return std::nullopt;
  return thumbnail_of(*decoded);
}

std::optional<std::vector<uint8_t>> thumbnail_of(const DecodedImage& decoded) {
  auto rgb = to_rgb8(decoded.image.get());
  if (!rgb) return std::nullopt;
  const Size size = fit_in_box(decoded.width, decoded.height, kThumbnailBox);
  auto average =
      start_area_average(decoded.width, decoded.height, decoded.shrink, size.width, size.height);
  auto rows = each_rgb8_row(rgb->get(), [&average](const uint8_t* row) { add_row(average, row); });
  if (!rows) return std::nullopt;
  auto small = image_from_rgb8(finish_area_average(average), size.width, size.height);
  if (!small) return std::nullopt;
  auto jpeg = encode_jpeg(small->get(), kThumbnailQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

}  // namespace velmora

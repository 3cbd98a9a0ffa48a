/*
 * Builds small JPEG streams byte by byte and checks how their scans are counted and which streams
 * are refused as too much work to decode. Everything rests on segment: frame and scan are made
 * with it, scans repeats scan, and join wraps the parts in start and end markers. The streams
 * carry the structure a marker reader needs, not real picture data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands_session/artwork_jpeg.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;

// The stored length covers its own two bytes but not the marker: the 9-byte body from frame gives
// 11, written 0x00 0x0B, high byte first.
Bytes segment(uint8_t marker, Bytes body) {
  const size_t length = body.size() + 2;
  Bytes out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A frame header holds the height before the width: 640 x 480 is written 01 E0 02 80. One 8-bit
// component keeps the body short.
Bytes frame(uint8_t marker, int width, int height) {
  return segment(marker, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                          uint8_t(width), 1, 1, 0x11, 0});
}

// One scan header and a little entropy-coded data.
Bytes scan(Bytes data = {0x12, 0x34}) {
  Bytes out = segment(0xDA, {1, 1, 0, 0, 0, 0});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out = {0xFF, 0xD8};
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Despite its name, between goes ahead of each scan, the first included: scans(3, {0x00}) starts
// with the stray byte.
Bytes scans(size_t n, Bytes between = {}) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    out.insert(out.end(), between.begin(), between.end());
    const Bytes s = scan();
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(ArtworkJpeg, CountsScansAsLibjpegFindsThem) {
  const Bytes sof = frame(0xC2, 640, 480);
  const Bytes table = segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* shows;
    Bytes jpeg;
    size_t scans;
  };
  // The expected counts are those of a reader that steps over segments by their length and looks
  // for the next marker in between. With the limit of 10 used below, twenty scans give 11, which
  // is enough to tell that the limit is passed.
  const Case cases[] = {
      {"plain segments", join({sof, table, scans(3)}), 3},
      {"a stray 0x00 between segments", join({sof, table, {0x00}, scans(3)}), 3},
      {"stray bytes before every scan", join({sof, scans(3, {0x00, 0x7F, 0x00})}), 3},
      {"a stuffed zero between segments", join({sof, {0xFF, 0x00}, scans(3)}), 3},
      {"fill bytes before a marker", join({sof, {0xFF, 0xFF, 0xFF}, scans(3)}), 3},
      {"stuffed zeros and restarts inside the data",
       join({sof, scan({0xFF, 0x00, 0x01, 0xFF, 0xD0, 0x02, 0xFF, 0xD7}), scan()}), 2},
      {"scan markers inside an APP segment",
       join({segment(0xE1, {0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xDA}), sof, scans(1)}), 1},
      // libjpeg skips nothing after a length under 2 and reads on from there.
      {"a comment whose length is 0", join({sof, {0xFF, 0xFE, 0x00, 0x00}, scans(2)}), 2},
      {"counting stops one past the limit", join({sof, scans(20)}), 11},
      {"nothing after the end of the picture", join({sof, scans(1), {0xFF, 0xD9}, scans(4)}), 1},
  };
  for (const auto& c : cases) {
    const JpegLayout layout = read_jpeg_layout(c.jpeg, 10);
    EXPECT_EQ(layout.scans, c.scans) << c.shows;
    EXPECT_TRUE(layout.progressive) << c.shows;
    EXPECT_EQ(layout.width, 640) << c.shows;
    EXPECT_EQ(layout.height, 480) << c.shows;
  }
}

TEST(ArtworkJpeg, BoundsTheWorkOfProgressivePicturesOnly) {
  const std::string too_big = "la imagen JPEG progresiva es demasiado grande para decodificarla";
  const std::string too_many = "la imagen JPEG tiene más de 100 barridos";
  struct Case {
    const char* shows;
    Bytes jpeg;
    std::string error;  // empty when the picture may be decoded
  };
  // The progressive rows fit a bound of width * height * (scans + 2) <= 896,000,000. 8000 x 8000
  // in 12 scans lands right on it: 64,000,000 * 14. In one scan, 17281 squared * 3 = 895,898,883
  // stays under and 17282 squared * 3 = 896,002,572 goes over. 65535 squared does not fit a signed
  // 32-bit integer, so that row also catches an overflowing product. The baseline rows are free of
  // this bound but not of the limit of 100 scans.
  const Case cases[] = {
      {"8000 x 8000 in 12 scans", join({frame(0xC2, 8000, 8000), scans(12)}), ""},
      {"4000 x 4000 in 10 scans", join({frame(0xC2, 4000, 4000), scans(10)}), ""},
      {"8000 x 8000 in 13 scans", join({frame(0xC2, 8000, 8000), scans(13)}), too_big},
      {"8000 x 8001 in 12 scans", join({frame(0xC2, 8000, 8001), scans(12)}), too_big},
      {"arithmetic coded", join({frame(0xCA, 8000, 8000), scans(13)}), too_big},
      {"hidden behind stray bytes", join({frame(0xC2, 8000, 8000), scans(13, {0x00})}), too_big},
      {"baseline, one pass each", join({frame(0xC0, 30000, 30000), scans(4)}), ""},
      {"extended sequential", join({frame(0xC1, 30000, 30000), scans(4)}), ""},
      {"65535 x 65535 in one scan", join({frame(0xC2, 65535, 65535), scans(1)}), too_big},
      {"17281 x 17281 in one scan", join({frame(0xC2, 17281, 17281), scans(1)}), ""},
      {"17282 x 17282 in one scan", join({frame(0xC2, 17282, 17282), scans(1)}), too_big},
      {"100 scans of a small picture", join({frame(0xC2, 64, 64), scans(100)}), ""},
      {"101 scans of a small picture", join({frame(0xC2, 64, 64), scans(101)}), too_many},
      {"101 scans of a baseline picture", join({frame(0xC0, 64, 64), scans(101)}), too_many},
      {"101 scans behind stray bytes", join({frame(0xC2, 64, 64), scans(101, {0x00})}), too_many},
  };
  for (const auto& c : cases) {
    const auto r = check_jpeg_work(c.jpeg);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.shows;
  }
}

}  // namespace
}  // namespace velmora

#include "identify/fingerprint/chromaprinter.h"

#include <chromaprint.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora {
namespace {

// A sweeping tone over noise that differs per channel: every band and every phase
// of the converter's filter is met.
std::vector<int16_t> signal(uint32_t rate, unsigned channels, double seconds) {
  std::mt19937 random(rate + channels);
  std::normal_distribution<double> noise(0, 6000);
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> out(frames * channels);
  double phase = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double tone = 9000 * std::sin(phase) * (0.5 + 0.5 * std::sin(t * 3));
    phase += 2 * M_PI * (200 + 1800 * std::fmod(t, 4.0) / 4.0) / rate;
    for (unsigned c = 0; c < channels; ++c) {
      const double v = tone + noise(random) * (c + 1) * 0.5;
      out[f * channels + c] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
  return out;
}

// Chromaprint converting the samples itself: the referee.
std::vector<uint32_t> library_print(uint32_t rate, unsigned channels,
                                    const std::vector<int16_t>& s) {
  ChromaprintContext* ctx = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
  chromaprint_start(ctx, static_cast<int>(rate), static_cast<int>(channels));
  for (size_t at = 0; at < s.size(); at += 4096 * channels) {
    const size_t n = std::min<size_t>(4096 * channels, s.size() - at);
    chromaprint_feed(ctx, s.data() + at, static_cast<int>(n));
  }
  chromaprint_finish(ctx);
  uint32_t* raw = nullptr;
  int size = 0;
  chromaprint_get_raw_fingerprint(ctx, &raw, &size);
  std::vector<uint32_t> out(raw, raw + size);
  chromaprint_dealloc(raw);
  chromaprint_free(ctx);
  return out;
}

std::vector<uint32_t> our_print(uint32_t rate, unsigned channels, const std::vector<int16_t>& s,
                                size_t frames_per_push) {
  auto cp = chromaprint_begin(rate, channels);
  EXPECT_TRUE(cp.ok());
  const size_t step = frames_per_push * channels;
  for (size_t at = 0; at < s.size(); at += step) {
    chromaprint_push(*cp, std::span<const int16_t>(s.data() + at, std::min(step, s.size() - at)));
  }
  return chromaprint_end(*cp);
}

// Our conversion hands Chromaprint the very samples its own would make: the
// fingerprint is the same item by item, for rates below, at and above its own,
// one to six channels, files shorter than one buffer, and pushes of any size.
TEST(Chromaprinter, SameFingerprintAsTheLibrarysOwnConversion) {
  struct Case {
    uint32_t rate;
    unsigned channels;
    double seconds;
    size_t frames_per_push;
  };
  const Case cases[] = {
      {44100, 2, 30, 1152},  {44100, 1, 30, 4096}, {48000, 2, 30, 1024},    {48000, 6, 12, 1024},
      {22050, 2, 20, 576},   {32000, 2, 20, 1152}, {96000, 2, 12, 4096},    {88200, 1, 12, 333},
      {16000, 1, 20, 1000},  {8000, 1, 20, 160},   {8000, 2, 20, 50000},    {11025, 2, 20, 512},
      {11025, 1, 20, 512},   {44100, 2, 0.5, 7},   {48000, 1, 0.3, 100000}, {192000, 2, 6, 4096},
      {44100, 3, 10, 32768}, {1001, 1, 10, 4096},
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> s = signal(c.rate, c.channels, c.seconds);
    const std::vector<uint32_t> expected = library_print(c.rate, c.channels, s);
    EXPECT_EQ(our_print(c.rate, c.channels, s, c.frames_per_push), expected)
        << c.rate << " Hz, " << c.channels << " channels, " << c.seconds << " s";
  }
}

}  // namespace
}  // namespace velmora

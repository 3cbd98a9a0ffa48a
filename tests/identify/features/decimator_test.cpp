/*
 * Checks the filter that turns interleaved 16-bit audio into mono floats at a lower rate.
 * decimator_new picks the factor and the filter taps from the input rate, and decimator_push then
 * takes blocks of any size, mixes the channels, and appends to output one filtered value per
 * factor frames once enough history exists. The frame counter and the history carry over between
 * pushes, so results must not depend on where the blocks are cut.
 */
#include "identify/features/decimator.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace {

TEST(Decimator, FactorTapsAndOutputRate) {
  struct Case {
    uint32_t rate;
    unsigned factor;
    size_t taps;
    float output_rate;
  };
  // The cases fit a factor of rate / 11025 rounded to the nearest whole number, at least 1, and 16
  // * factor + 1 taps. For 96000 the quotient is about 8.7, so the factor is 9 and there are 145
  // taps.
  const Case cases[] = {
      {8000, 1, 17, 8000.0f},
      {11025, 1, 17, 11025.0f},
      {16000, 1, 17, 16000.0f},
      {22050, 2, 33, 11025.0f},
      {24000, 2, 33, 12000.0f},
      {32000, 3, 49, 32000.0f / 3.0f},
      {44100, 4, 65, 11025.0f},
      {48000, 4, 65, 12000.0f},
      {88200, 8, 129, 11025.0f},
      {96000, 9, 145, 96000.0f / 9.0f},
      {192000, 17, 273, 192000.0f / 17.0f},
      {1001, 1, 17, 1001.0f},
  };
  for (const Case& c : cases) {
    const FeatureDecimator d = decimator_new(c.rate, 2);
    EXPECT_EQ(d.factor, c.factor) << c.rate;
    EXPECT_EQ(d.taps.size(), c.taps) << c.rate;
    EXPECT_EQ(d.output_rate, c.output_rate) << c.rate;
    // Taps that sum to 1 leave a constant signal at its level.
    float sum = 0.0f;
    for (float t : d.taps) sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.rate;
  }
}

TEST(Decimator, OutputCountFor120SecondsOfStereo) {
  FeatureDecimator d = decimator_new(44100, 2);
  std::vector<int16_t> block(2 * 44100, 100);
  for (int s = 0; s < 120; ++s) decimator_push(d, block);
  EXPECT_EQ(d.counter, 5'292'000u);
  // 5,292,000 frames / 4 would be 1,323,000 outputs, but the 16 multiples of 4 from 4 to 64 come
  // before the 65 taps have their history.
  EXPECT_EQ(d.output.size(), 1'322'984u);
}

TEST(Decimator, FirstOutputWhenHistoryIsFull) {
  FeatureDecimator mono = decimator_new(8000, 1);
  std::vector<int16_t> frames(16, 1000);
  // With 17 taps and a factor of 1, 16 frames are one short of a full history.
  decimator_push(mono, frames);
  EXPECT_TRUE(mono.output.empty());
  decimator_push(mono, std::vector<int16_t>{1000});
  EXPECT_EQ(mono.output.size(), 1u);
  decimator_push(mono, std::vector<int16_t>{1000, 1000});
  EXPECT_EQ(mono.output.size(), 3u);

  FeatureDecimator stereo = decimator_new(44100, 2);
  decimator_push(stereo, std::vector<int16_t>(2 * 67, 1));
  EXPECT_TRUE(stereo.output.empty());  // 65 taps, but the first multiple of 4 past them is frame 68
  decimator_push(stereo, std::vector<int16_t>(2, 1));
  EXPECT_EQ(stereo.output.size(), 1u);
  // An empty push must leave both the counter and the output as they were.
  decimator_push(stereo, std::vector<int16_t>{});
  EXPECT_EQ(stereo.output.size(), 1u);
  EXPECT_EQ(stereo.counter, 68u);
}

TEST(Decimator, ConstantInputKeepsItsLevel) {
  FeatureDecimator d = decimator_new(48000, 2);
  decimator_push(d, std::vector<int16_t>(2 * 4800, 16384));
  ASSERT_FALSE(d.output.empty());
  // 16384 / 32768 is 0.5. The check can include the first output because none is made from a
  // half-filled history.
  for (float y : d.output) EXPECT_NEAR(y, 0.5f, 1e-5f);
  FeatureDecimator full = decimator_new(11025, 1);
  decimator_push(full, std::vector<int16_t>(100, 32767));
  EXPECT_LT(full.output.back(), 1.0f);
}

TEST(Decimator, ShortTailCountsAsOneFrameOfFullWidth) {
  FeatureDecimator d = decimator_new(11025, 2);
  // 32 samples are 16 stereo frames, so the lone sample that follows completes the 17-tap history.
  decimator_push(d, std::vector<int16_t>(32, 0));
  decimator_push(d, std::vector<int16_t>{16384});
  EXPECT_EQ(d.counter, 17u);
  ASSERT_EQ(d.output.size(), 1u);
  // Divided by both channels' width: the newest value is 0.25, met by the last tap.
  EXPECT_EQ(d.output[0], d.taps[16] * 0.25f);
}

// Batched filtering must give exactly what a plain ring with a modulo per tap gives,
// whatever the block sizes.
TEST(Decimator, SameOutputAsAPlainRing) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-32768, 32767);
  // Sizes in frames, used in rotation. Some are shorter than the filter and some much longer, and
  // the odd ones cut the stream between two multiples of the factor.
  const size_t blocks[] = {1, 2, 7, 48, 999, 5000, 3};

  // These rates give factors 1, 3, 4 and 17, with one to three channels.
  for (const auto& [rate, channels] :
       {std::pair{8000u, 1u}, std::pair{32000u, 3u}, std::pair{44100u, 2u}, std::pair{44100u, 1u},
        std::pair{48000u, 2u}, std::pair{192000u, 3u}}) {
    std::vector<int16_t> samples(channels * 20000);
    for (auto& s : samples) s = static_cast<int16_t>(dist(rng));
    FeatureDecimator d = decimator_new(rate, channels);
    size_t at = 0;
    for (size_t b = 0; at < samples.size(); ++b) {
      const size_t n = std::min(blocks[b % std::size(blocks)] * channels, samples.size() - at);
      decimator_push(d, std::span<const int16_t>(samples).subspan(at, n));
      at += n;
    }

    const size_t len = d.taps.size();
    std::vector<float> ring(len, 0.0f), expected;
    size_t position = 0;
    for (size_t frame = 0; frame * channels < samples.size(); ++frame) {
      // Negative zero is the exact identity of float addition, so the first sample enters the sum
      // unchanged.
      float mix = -0.0f;
      for (unsigned c = 0; c < channels; ++c)
        mix += static_cast<float>(samples[frame * channels + c]);
      ring[position] = mix / (static_cast<float>(channels) * 32768.0f);
      // After this step position points at the oldest value, so below the first tap meets the
      // oldest and the last tap the newest.
      position = (position + 1) % len;
      const uint64_t count = frame + 1;
      if (count >= len && count % d.factor == 0) {
        float y = 0.0f;
        // Float sums depend on their order, and the comparison at the end is exact, so the adding
        // order here is part of what is being checked.
        for (size_t j = 0; j < len; ++j) y += d.taps[j] * ring[(position + j) % len];
        expected.push_back(y);
      }
    }
    ASSERT_EQ(d.output.size(), expected.size()) << rate;
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(d.output[i], expected[i]) << rate << " at " << i;
  }
}

}  // namespace
}  // namespace velmora

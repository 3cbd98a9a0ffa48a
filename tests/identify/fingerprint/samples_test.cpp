/*
 * Builds real libav audio frames from one list of awkward float values and checks that
 * convert_to_s16 turns them into the 16-bit samples a plain scalar rule gives. Each frame is
 * filled from the list, and the same loop runs the value through the scalar rule to build the
 * expected output. Packed and planar frames must both come out interleaved, appended to what the
 * output vector already held.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <limits>

#include "identify/fingerprint/samples.h"

namespace velmora {
namespace {

// The rule the fingerprint cache was built with, one value at a time.
int16_t reference(double v) {
  // NaN compares false with both bounds, so it would pass the clamp below, and casting it to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  const double clamped = v < -1 ? -1 : (v > 1 ? 1 : v);
  // 1.0 scales to 32768, one past what int16_t holds, so the top is cut to 32767, while -1.0 gives
  // -32768, which fits. The cast then drops the fraction: 0.3333333 gives 10922.67 and ends as
  // 10922.
  const double scaled = std::min(clamped * 32768, 32767.0);
  return static_cast<int16_t>(scaled);
}

struct Frame {
  AVFrame* frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};

// Float samples, packed and planar, one to three channels, in runs that are and are
// not a multiple of the lanes.
TEST(Samples, FloatsFollowTheOneValueRule) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {std::nanf(""),
                          inf,
                          -inf,
                          1.0f,
                          0.99999994f,
                          -1.0f,
                          -1.0000001f,
                          -1.5f,
                          2.0f,
                          0.5f,
                          -0.5f,
                          1e-10f,
                          -1e-10f,
                          32767.0f / 32768.0f,
                          -0.0f,
                          0.3333333f,
                          -0.7777777f,
                          0.000030517578f,
                          -0.000030517578f,
                          0.99997f,
                          -0.99997f,
                          1e30f,
                          -1e30f};
  // With 23 values, 23 mono frames cover the whole list, while 8 frames of 3 channels need 24 and
  // wrap round to the first.
  const size_t total = std::size(values);
  for (AVSampleFormat format : {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP}) {
    for (const auto& [frames, channels] :
         {std::pair{size_t{1}, 2u}, std::pair{size_t{3}, 2u}, std::pair{size_t{4}, 2u},
          std::pair{size_t{7}, 2u}, std::pair{total / 2, 2u}, std::pair{total, 1u},
          std::pair{size_t{9}, 1u}, std::pair{total / 3 + 1, 3u}}) {
      Frame f;
      // Format, sample count and channel layout must be set before av_frame_get_buffer, which
      // sizes the planes from them.
      f.frame->format = format;
      f.frame->nb_samples = static_cast<int>(frames);
      av_channel_layout_default(&f.frame->ch_layout, channels);
      ASSERT_EQ(av_frame_get_buffer(f.frame, 0), 0);
      std::vector<int16_t> expected(frames * channels);
      for (size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
          const float v = values[(i * channels + c) % total];
          if (format == AV_SAMPLE_FMT_FLT)
            reinterpret_cast<float*>(f.frame->extended_data[0])[i * channels + c] = v;
          else
            reinterpret_cast<float*>(f.frame->extended_data[c])[i] = v;
          expected[i * channels + c] = reference(v);
        }
      }
      // The samples go after what the vector holds, which stays.
      std::vector<int16_t> out = {-7, 7, 1};
      ASSERT_TRUE(convert_to_s16(*f.frame, channels, out));
      expected.insert(expected.begin(), {-7, 7, 1});
      EXPECT_EQ(out, expected) << av_get_sample_fmt_name(format) << " " << frames << " × "
                               << channels;
    }
  }
}

}  // namespace
}  // namespace velmora

#include "identify/features/decimator.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
}  // namespace

FeatureDecimator decimator_new(uint32_t rate, unsigned channels) {
  FeatureDecimator d;
  const float ratio = std::round(static_cast<float>(rate) / 11025.0f);
  d.factor = ratio >= 1.0f ? static_cast<unsigned>(ratio) : 1u;
  d.channels = channels < 1 ? 1 : channels;
  const unsigned m = 16 * d.factor;
  const float fc = 0.45f / static_cast<float>(d.factor);
  d.taps.resize(m + 1);
  for (unsigned n = 0; n <= m; ++n) {
    const float x = static_cast<float>(n) - static_cast<float>(8 * d.factor);
    const float h = x == 0.0f ? 2.0f * fc : std::sin((kTwoPi * fc) * x) / (kPi * x);
    const float w =
        0.54f - 0.46f * std::cos((static_cast<float>(n) * kTwoPi) / static_cast<float>(m));
    d.taps[n] = h * w;
  }
  float sum = -0.0f;
  for (float t : d.taps) sum += t;
  for (float& t : d.taps) t /= sum;
  d.output_rate = static_cast<float>(rate) / static_cast<float>(d.factor);
  return d;
}

namespace {

// Outputs of the same block are independent: eight are summed side by side, each
// still in tap order from 0.0, so the values are those of one-at-a-time sums.
void filter_windows(const std::vector<float>& taps, const float* first, size_t count, size_t stride,
                    std::vector<float>& output) {
  const size_t len = taps.size();
  const size_t s = stride;
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    // Named accumulators stay in registers; an array of them was kept in memory.
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, a5 = 0.0f, a6 = 0.0f, a7 = 0.0f;
    const float* p = first + k * s;
    for (size_t j = 0; j < len; ++j, ++p) {
      const float t = taps[j];
      a0 += t * p[0];
      a1 += t * p[s];
      a2 += t * p[2 * s];
      a3 += t * p[3 * s];
      a4 += t * p[4 * s];
      a5 += t * p[5 * s];
      a6 += t * p[6 * s];
      a7 += t * p[7 * s];
    }
    output.insert(output.end(), {a0, a1, a2, a3, a4, a5, a6, a7});
  }
  for (; k < count; ++k) {
    const float* window = first + k * stride;
    float y = 0.0f;
    for (size_t j = 0; j < len; ++j) y += taps[j] * window[j];
    output.push_back(y);
  }
}

}  // namespace

void decimator_push(FeatureDecimator& d, std::span<const int16_t> samples) {
  const size_t len = d.taps.size();
  const size_t kept = d.history.size();
  const float divisor = static_cast<float>(d.channels) * 32768.0f;
  for (size_t start = 0; start < samples.size(); start += d.channels) {
    const size_t end = std::min(samples.size(), start + d.channels);
    float mix = -0.0f;
    for (size_t i = start; i < end; ++i) mix += static_cast<float>(samples[i]);
    d.history.push_back(mix / divisor);
  }
  // history[i] holds frame number (first - kept + i), counting frames from 1.
  const uint64_t first = d.counter + 1;
  d.counter += d.history.size() - kept;

  // An output is due after every D-th frame once 16D + 1 frames have been seen;
  // it filters the 16D + 1 frames that end with it, tap 0 on the oldest.
  uint64_t due = std::max<uint64_t>(first, len);
  due = (due + d.factor - 1) / d.factor * d.factor;
  if (due <= d.counter) {
    const size_t count = static_cast<size_t>((d.counter - due) / d.factor + 1);
    const size_t offset = static_cast<size_t>(due - len + 1 - (first - kept));
    filter_windows(d.taps, d.history.data() + offset, count, d.factor, d.output);
  }
  if (d.history.size() > len - 1) {
    d.history.erase(d.history.begin(), d.history.end() - static_cast<std::ptrdiff_t>(len - 1));
  }
}

}  // namespace velmora

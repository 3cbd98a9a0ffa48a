#include "identify/features/decimator.h"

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
  d.history.assign(2 * (m + 1), 0.0f);
  d.output_rate = static_cast<float>(rate) / static_cast<float>(d.factor);
  return d;
}

void decimator_push(FeatureDecimator& d, std::span<const int16_t> samples) {
  const size_t len = d.taps.size();
  const float divisor = static_cast<float>(d.channels) * 32768.0f;
  for (size_t start = 0; start < samples.size(); start += d.channels) {
    const size_t end = std::min(samples.size(), start + d.channels);
    float mix = -0.0f;
    for (size_t i = start; i < end; ++i) mix += static_cast<float>(samples[i]);
    mix /= divisor;
    // Each value is written twice, so the window from the oldest value is one
    // straight slice: no modulo per tap, same values in the same summation order.
    d.history[d.position] = mix;
    d.history[d.position + len] = mix;
    d.position = d.position + 1 == len ? 0 : d.position + 1;
    ++d.counter;
    if (d.counter >= len && d.counter % d.factor == 0) {
      const float* window = d.history.data() + d.position;
      float y = 0.0f;
      for (size_t j = 0; j < len; ++j) y += d.taps[j] * window[j];
      d.output.push_back(y);
    }
  }
}

}  // namespace velmora

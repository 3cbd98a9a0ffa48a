#include "identify/features/decimator.h"

#include <algorithm>
#include <cmath>

#include "identify/features/lanes.h"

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

using Lanes = float __attribute__((vector_size(16)));
constexpr size_t kLanes = 4;
constexpr size_t kBlock = 4 * kLanes;  // outputs summed side by side

Lanes load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Outputs of one block are independent: they are summed side by side, each still
// in tap order from 0.0, so the values are those of one-at-a-time sums. The
// windows are first split into their D phases, so that the values one tap meets
// in consecutive outputs lie next to each other.
size_t filter_blocks(const std::vector<float>& taps, const float* first, size_t count, size_t d,
                     std::vector<float>& phases, std::vector<size_t>& offsets,
                     std::vector<float>& output) {
  const size_t blocks = count / kBlock;
  if (blocks == 0) return 0;
  const size_t len = taps.size();
  const size_t last = (blocks * kBlock - 1) * d + len;  // values the blocks read
  const size_t per_phase = blocks * kBlock + len / d + 1;
  phases.resize(d * per_phase);  // every slot read is written below
  for (size_t r = 0; r < d; ++r) {
    for (size_t m = 0; m < per_phase && r + m * d < last; ++m)
      phases[r * per_phase + m] = first[r + m * d];
  }
  // Where tap j's values start, worked out once rather than divided per block.
  offsets.resize(len);
  for (size_t j = 0; j < len; ++j) offsets[j] = (j % d) * per_phase + j / d;
  const size_t at = output.size();
  output.resize(at + blocks * kBlock);
  for (size_t k = 0; k < blocks * kBlock; k += kBlock) {
    Lanes a0{}, a1{}, a2{}, a3{};
    for (size_t j = 0; j < len; ++j) {
      const Lanes t = Lanes{} + taps[j];
      const float* p = phases.data() + offsets[j] + k;
      a0 += t * load(p);
      a1 += t * load(p + kLanes);
      a2 += t * load(p + 2 * kLanes);
      a3 += t * load(p + 3 * kLanes);
    }
    float* out = output.data() + at + k;
    __builtin_memcpy(out, &a0, sizeof a0);
    __builtin_memcpy(out + kLanes, &a1, sizeof a1);
    __builtin_memcpy(out + 2 * kLanes, &a2, sizeof a2);
    __builtin_memcpy(out + 3 * kLanes, &a3, sizeof a3);
  }
  return blocks * kBlock;
}

void filter_windows(FeatureDecimator& d, const float* first, size_t count) {
  const std::vector<float>& taps = d.taps;
  const size_t stride = d.factor;
  std::vector<float>& output = d.output;
  const size_t done = filter_blocks(taps, first, count, stride, d.phases, d.offsets, output);
  for (size_t k = done; k < count; ++k) {
    const float* window = first + k * stride;
    float y = 0.0f;
    for (size_t j = 0; j < taps.size(); ++j) y += taps[j] * window[j];
    output.push_back(y);
  }
}

// Each frame's mean in full-scale units, summed from -0.0 in channel order.
void mix_frames(std::span<const int16_t> samples, unsigned channels, std::vector<float>& history) {
  const size_t at = history.size();
  const size_t frames = (samples.size() + channels - 1) / channels;
  history.resize(at + frames);
  float* out = history.data() + at;
  const float divisor = static_cast<float>(channels) * 32768.0f;
  // -0.0 + x is x, so a mono frame's sum is its sample and a stereo one's its two
  // samples added.
  const int16_t* in = samples.data();
  if (channels <= 2 && samples.size() % channels == 0) {
    for (size_t f = mean_lanes(in, channels, frames, divisor, out); f < frames; ++f) {
      float sum = static_cast<float>(in[f * channels]);
      if (channels == 2) sum += static_cast<float>(in[f * channels + 1]);
      out[f] = sum / divisor;
    }
    return;
  }
  for (size_t f = 0; f < frames; ++f) {
    const size_t start = f * channels;
    const size_t end = std::min(samples.size(), start + channels);
    float mix = -0.0f;
    for (size_t i = start; i < end; ++i) mix += static_cast<float>(samples[i]);
    out[f] = mix / divisor;
  }
}

}  // namespace

void decimator_push(FeatureDecimator& d, std::span<const int16_t> samples) {
  const size_t len = d.taps.size();
  const size_t kept = d.history.size();
  mix_frames(samples, d.channels, d.history);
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
    filter_windows(d, d.history.data() + offset, count);
  }
  if (d.history.size() > len - 1) {
    d.history.erase(d.history.begin(), d.history.end() - static_cast<std::ptrdiff_t>(len - 1));
  }
}

}  // namespace velmora

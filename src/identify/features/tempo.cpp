#include "identify/features/tempo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "identify/features/fft.h"
#include "identify/features/lanes.h"

namespace velmora {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr size_t kFrame = 1024;
constexpr size_t kHop = 128;
constexpr size_t kBins = 511;  // bins 1 … 511
constexpr size_t kTrend = 16;
constexpr size_t kMinFrames = 200;

std::vector<float> detrend(const std::vector<float>& f) {
  const size_t n = f.size();
  std::vector<float> g(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t lo = i >= kTrend ? i - kTrend : 0;
    const size_t hi = std::min(n, i + kTrend + 1);
    float sum = -0.0f;
    for (size_t j = lo; j < hi; ++j) sum += f[j];
    const float mean = sum / static_cast<float>(hi - lo);
    g[i] = std::max(f[i] - mean, 0.0f);
  }
  return g;
}

std::vector<float> autocorrelation(const std::vector<float>& g, float fr) {
  const size_t n = g.size();
  const auto max_lag = static_cast<size_t>(std::ceil(((fr * 60.0f) / 60.0f) * 4.0f));
  std::vector<float> a(max_lag + 3, 0.0f);
  const size_t last = std::min(max_lag + 2, n - 1);
  for (size_t l = 0; l <= last; ++l) {
    float sum = 0.0f;
    for (size_t i = 0; i + l < n; ++i) sum += g[i] * g[i + l];
    a[l] = sum / static_cast<float>(n - l);
  }
  return a;
}

float interpolate(std::span<const float> a, float v) {
  const size_t i = v > 0.0f ? static_cast<size_t>(std::floor(v)) : 0;
  if (i + 1 >= a.size()) return 0.0f;
  const float t = v - static_cast<float>(i);
  return t * a[i + 1] + (1.0f - t) * a[i];
}

}  // namespace

float tempo_score(float fr, std::span<const float> a, float bpm) {
  const float lag = fr * 60.0f / bpm;
  const float sum = interpolate(a, lag) + 0.5f * interpolate(a, 0.5f * lag) +
                    0.5f * interpolate(a, 2.0f * lag) + 0.25f * interpolate(a, 4.0f * lag);
  const float octaves = std::log2(bpm / 130.0f) / 0.9f;
  const float prior = std::exp(-0.5f * (octaves * octaves));
  return prior * sum;
}

float finish_bpm(float bpm) {
  if (bpm < 70.0f) {
    while (bpm < 70.0f) bpm *= 2.0f;
  }
  if (bpm > 180.0f) {
    while (bpm > 180.0f) bpm /= 2.0f;
  }
  const float whole = std::round(bpm);
  if (std::fabs(bpm - whole) < 0.35f) bpm = whole;
  return std::round(bpm * 10.0f) / 10.0f;
}

OnsetCurve::OnsetCurve()
    : window(kFrame),
      fft(kFrame),
      // log(1) is 0: the curve starts from a silent frame.
      previous(kBins + 1, 1.0f),
      level(kBins + 1, 0.0f),
      previous_log(kBins + 1, 0.0f),
      level_log(kBins + 1, 0.0f),
      rising(kBins + 4),
      missing(kBins + 4) {
  for (size_t j = 0; j < kFrame; ++j) {
    window[j] = 0.5f - 0.5f * std::cos(static_cast<float>(j) * kTwoPi * (1.0f / 1024.0f));
  }
}

void onset_push(OnsetCurve& c, std::span<const float> x) {
  for (; c.next + kFrame <= x.size(); c.next += kHop) {
    multiply_lanes(x.data() + c.next, c.window.data(), c.fft.input(), kFrame);
    // Bins 0 … 511, of which bin 0 is not used.
    float* level = c.level.data();
    float* level_log = c.level_log.data();
    const float* previous = c.previous.data();
    float* previous_log = c.previous_log.data();
    onset_level_lanes(c.fft.run(), level, kBins + 1);
    // The log is monotonic, so a bin whose level does not grow adds nothing to the
    // sum and needs no log now; the next frame works it out if it rises from there.
    // The rising bins are listed first, so that the logs are taken in tight loops
    // rather than behind unpredictable branches.
    std::fill(c.level_log.begin(), c.level_log.end(), -1.0f);
    uint16_t* rising = c.rising.data();
    size_t n = 0;
    for (size_t k = 0; k <= kBins; k += 4) {
      unsigned bits = rising_lanes(level + k, previous + k);
      if (k == 0) bits &= ~1u;
      for (unsigned j = 0; j < 4; ++j) {
        rising[n] = static_cast<uint16_t>(k + j);
        n += (bits >> j) & 1u;
      }
    }
    for (size_t i = 0; i < n; ++i) level_log[rising[i]] = std::log(level[rising[i]]);
    // The last frame's logs not yet taken go into its own list, which is not read
    // again once this frame is done.
    uint16_t* missing = c.missing.data();
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
      missing[m] = rising[i];
      m += previous_log[rising[i]] < 0.0f ? 1 : 0;
    }
    for (size_t i = 0; i < m; ++i) previous_log[missing[i]] = std::log(previous[missing[i]]);
    // The rises are still added in bin order, so the sum is the one over all bins.
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      const float rise = level_log[rising[i]] - previous_log[rising[i]];
      sum += rise > 0.0f ? rise : 0.0f;
    }
    std::swap(c.previous, c.level);
    std::swap(c.previous_log, c.level_log);
    c.flux.push_back(sum);
  }
}

std::optional<float> bpm_from_onsets(const std::vector<float>& f, float fs) {
  if (f.size() < kMinFrames) return std::nullopt;
  const std::vector<float> g = detrend(f);
  const float fr = fs * 0.0078125f;
  const std::vector<float> a = autocorrelation(g, fr);
  if (!(a[0] > 0.0f)) return std::nullopt;

  float best_score = 0.0f, best = 0.0f;
  for (float b = 60.0f; b <= 200.0f; b += 0.5f) {
    const float s = tempo_score(fr, a, b);
    if (s > best_score) best_score = s, best = b;
  }
  if (!(best_score > 0.0f)) return std::nullopt;
  const float end = best + 1.0f;
  for (float b = best - 1.0f; b <= end; b += 0.05f) {
    const float s = tempo_score(fr, a, b);
    if (s > best_score) best_score = s, best = b;
  }
  return finish_bpm(best);
}

std::optional<float> estimate_bpm(std::span<const float> x, float fs) {
  OnsetCurve onsets;
  onset_push(onsets, x);
  return bpm_from_onsets(onsets.flux, fs);
}

}  // namespace velmora

/*
 * Estimates a musical key from mono samples. Overlapping windowed frames are transformed, and
 * their spectral peaks are folded into twelve pitch classes, once for the harmony and once for the
 * bass. The harmony is then correlated with a major and a minor profile on each of the twelve
 * tonics, the bass tipping close calls. KeyProfile carries the sums between pushes, so a key can
 * be read after any of them.
 */
#include "identify/features/key.h"

#include <cmath>
#include <limits>
#include <vector>

#include "identify/features/fft.h"
#include "identify/features/lanes.h"
#include "identify/features/tag_forms.h"

namespace velmora {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr size_t kFrame = 8192;
constexpr size_t kHop = 4096;
constexpr size_t kBins = 4096;

// Weights by semitones above the tonic: index 0 is the tonic, index 7 the fifth.
constexpr Chroma kMajorProfile = {0.748f, 0.060f, 0.488f, 0.082f, 0.670f, 0.460f,
                                  0.096f, 0.715f, 0.104f, 0.366f, 0.057f, 0.400f};
constexpr Chroma kMinorProfile = {0.712f, 0.084f, 0.474f, 0.618f, 0.049f, 0.460f,
                                  0.105f, 0.747f, 0.404f, 0.067f, 0.133f, 0.330f};

// With tonic 9, profile[0] lands on class 9 and profile[3] wraps round to class 0.
Chroma rotate(const Chroma& profile, size_t tonic) {
  Chroma out{};
  for (size_t i = 0; i < 12; ++i) out[(tonic + i) % 12] = profile[i];
  return out;
}

}  // namespace

std::vector<KeyBin> key_bin_table(float fs) {
  std::vector<KeyBin> bins(kBins);
  for (size_t k = 0; k < kBins; ++k) {
    // At fs 11025, bin 327 lies at about 440.1 Hz, which gives note 69 and pitch class 9. Bins
    // from 55 to 200 Hz feed both bass and chroma, lower ones only the bass, higher ones only the
    // chroma.
    const float f = (static_cast<float>(k) * fs) * (1.0f / 8192.0f);
    if (f < 30.0f || f > 2000.0f) continue;
    const auto note = static_cast<int32_t>(std::round(std::log2(f / 440.0f) * 12.0f + 69.0f));
    bins[k] = KeyBin{((note % 12) + 12) % 12, f <= 200.0f, f >= 55.0f};
  }
  return bins;
}

float chroma_correlation(const Chroma& u, const Chroma& v) {
  float su = 0.0f, sv = 0.0f;
  for (size_t i = 0; i < 12; ++i) su += u[i], sv += v[i];
  const float mu = su / 12.0f, mv = sv / 12.0f;
  float suu = 0.0f, svv = 0.0f, suv = 0.0f;
  for (size_t i = 0; i < 12; ++i) {
    const float du = u[i] - mu, dv = v[i] - mv;
    suu += du * du;
    svv += dv * dv;
    suv += du * dv;
  }
  // A flat vector has no variance, and dividing by it would give NaN.
  if (suu <= 0.0f || svv <= 0.0f) return 0.0f;
  return suv / (std::sqrt(suu) * std::sqrt(svv));
}

std::optional<std::string> choose_key(const Chroma& acc, const Chroma& bass) {
  float bmax = 0.0f;
  for (float b : bass) bmax = std::max(bmax, b);
  bmax = std::max(bmax, 1e-9f);
  float best_score = std::numeric_limits<float>::lowest();
  float best_rho = 0.0f;
  size_t best_tonic = 0;
  bool best_minor = false;
  for (size_t t = 0; t < 12; ++t) {
    // The strongest bass class earns 0.15, one half as strong 0.075. The strict comparisons below
    // leave a tie with the earlier candidate.
    const float bonus = bass[t] * 0.15f / bmax;
    const float major = chroma_correlation(acc, rotate(kMajorProfile, t));
    if (major + bonus > best_score)
      best_score = major + bonus, best_rho = major, best_tonic = t, best_minor = false;
    const float minor = chroma_correlation(acc, rotate(kMinorProfile, t));
    if (minor + bonus > best_score)
      best_score = minor + bonus, best_rho = minor, best_tonic = t, best_minor = true;
  }
  // The bonus helps to choose but not to pass: a correlation of 0.15 that scores 0.30 with it
  // still gives no key.
  if (!(best_rho > 0.2f)) return std::nullopt;
  return std::string(best_minor ? kMinorKeyNames[best_tonic] : kMajorKeyNames[best_tonic]);
}

KeyProfile::KeyProfile(float fs)
    : window(kFrame), bins(key_bin_table(fs)), fft(kFrame), mag(kBins) {
  for (size_t j = 0; j < kFrame; ++j) {
    window[j] = 0.5f - 0.5f * std::cos(static_cast<float>(j) * kTwoPi * (1.0f / 8192.0f));
  }
}

void key_push(KeyProfile& p, std::span<const float> x) {
  std::vector<float>& mag = p.mag;
  // The position is kept between pushes and counts from the start of x, so each push must pass the
  // whole signal so far, not just the new part. From position 0, 20000 samples give frames at 0,
  // 4096 and 8192; the next waits at 12288 until 20480 samples are there.
  for (; p.next + kFrame <= x.size(); p.next += kHop) {
    multiply_lanes(x.data() + p.next, p.window.data(), p.fft.input(), kFrame);
    magnitude_lanes(p.fft.run(), mag.data(), kBins);
    float largest = 0.0f;
    for (size_t k = 0; k < kBins; ++k) {
      if (mag[k] > largest) largest = mag[k];
    }
    const float threshold = 0.05f * largest;
    Chroma c{};
    for (size_t k = 1; k + 1 < kBins; ++k) {
      const KeyBin& bin = p.bins[k];
      const float m = mag[k];
      // Only local peaks of at least 5% of the frame's largest magnitude count; equal neighbours
      // both pass.
      if (bin.pitch_class < 0 || mag[k - 1] > m || threshold > m || mag[k + 1] > m) continue;
      const auto pc = static_cast<size_t>(bin.pitch_class);
      if (bin.bass) p.bass[pc] += m;
      if (bin.chroma) c[pc] += m;
    }
    float sum = 0.0f;
    for (float v : c) sum += v;
    if (sum > 1e-6f) {
      // Each frame adds a total weight of 1 to the harmony, however loud it is, while the bass
      // sums raw magnitudes. Near-silent frames are left out, which also avoids dividing by zero.
      for (size_t i = 0; i < 12; ++i) p.acc[i] += c[i] / sum;
      ++p.used;
    }
  }
}

std::optional<std::string> key_from_profile(const KeyProfile& p) {
  if (p.used <= 0) return std::nullopt;
  return choose_key(p.acc, p.bass);
}

std::optional<std::string> estimate_key(std::span<const float> x, float fs) {
  if (x.size() < kFrame) return std::nullopt;
  KeyProfile profile(fs);
  key_push(profile, x);
  return key_from_profile(profile);
}

}  // namespace velmora

#pragma once
// Musical key of a piece from the decimated mono signal: spectral peaks folded
// into a pitch-class profile, matched against major and minor key profiles.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "identify/features/fft.h"

namespace velmora {

using Chroma = std::array<float, 12>;

std::optional<std::string> estimate_key(std::span<const float> x, float fs);
// Pearson correlation; 0 when either vector has no variance.
float chroma_correlation(const Chroma& u, const Chroma& v);
// What one of the 4096 lower bins of an 8192-point transform feeds.
struct KeyBin {
  int pitch_class = -1;  // C = 0; -1 outside 30–2000 Hz
  bool bass = false;     // up to 200 Hz
  bool chroma = false;   // from 55 Hz
};
std::vector<KeyBin> key_bin_table(float fs);

// The last step of the estimate: the best key for a summed chroma and bass profile.
std::optional<std::string> choose_key(const Chroma& acc, const Chroma& bass);

// The summed frame chromas and bass, built as the signal grows so it can run
// while the audio still decodes.
struct KeyProfile {
  explicit KeyProfile(float fs);
  std::vector<float> window;
  std::vector<KeyBin> bins;
  RealFft fft;
  std::vector<float> mag;
  Chroma bass{}, acc{};
  int32_t used = 0;  // frames that fed acc
  size_t next = 0;   // start of the next frame in the signal
};

// `x` is the signal so far; every frame it completes is added. The caller may drop
// values before `next`, lowering `next` by as many.
void key_push(KeyProfile& p, std::span<const float> x);
std::optional<std::string> key_from_profile(const KeyProfile& p);

}  // namespace velmora

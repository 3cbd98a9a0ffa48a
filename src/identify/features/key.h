#pragma once
// Musical key of a piece from the decimated mono signal: spectral peaks folded
// into a pitch-class profile, matched against major and minor key profiles.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

}  // namespace velmora

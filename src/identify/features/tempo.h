#pragma once
// Tempo of a piece from the decimated mono signal: spectral-flux onsets,
// autocorrelation, and the best-scoring tempo between 60 and 200 BPM, folded
// into 70–180, snapped to a whole number when close, rounded to one decimal.

#include <optional>
#include <span>

namespace velmora {

std::optional<float> estimate_bpm(std::span<const float> x, float fs);
// Score of one candidate tempo against the onset autocorrelation `a` (fr: onset frames per second).
float tempo_score(float fr, std::span<const float> a, float bpm);
// The last steps of the estimate: fold into 70–180, snap within 0.35, round to 0.1.
float finish_bpm(float bpm);

}  // namespace velmora

#pragma once
// Tempo of a piece from the decimated mono signal: spectral-flux onsets,
// autocorrelation, and the best-scoring tempo between 60 and 200 BPM, folded
// into 70–180, snapped to a whole number when close, rounded to one decimal.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "identify/features/fft.h"

namespace velmora {

// The onset strength curve, one value per frame of 1024 with a hop of 128, built
// as the signal grows so it can run while the audio still decodes.
struct OnsetCurve {
  OnsetCurve();
  std::vector<float> window;
  RealFft fft;
  // Per bin, 1 + 100 |X|, of the last frame and of this one, and its log where it
  // was worked out (-1 where not: only rising bins need it).
  std::vector<float> previous, level;
  std::vector<float> previous_log, level_log;
  std::vector<uint16_t> rising;   // this frame's rising bins, scratch
  std::vector<uint16_t> missing;  // those whose last level has no log yet, scratch
  std::vector<float> flux;
  size_t next = 0;  // start of the next frame in the signal
};

// `x` is the signal so far; every frame it completes is added. The caller may drop
// values before `next`, lowering `next` by as many.
void onset_push(OnsetCurve& c, std::span<const float> x);
// The tempo of a whole onset curve at signal rate `fs`.
std::optional<float> bpm_from_onsets(const std::vector<float>& f, float fs);

std::optional<float> estimate_bpm(std::span<const float> x, float fs);
// Score of one candidate tempo against the onset autocorrelation `a` (fr: onset frames per second).
float tempo_score(float fr, std::span<const float> a, float bpm);
// The last steps of the estimate: fold into 70–180, snap within 0.35, round to 0.1.
float finish_bpm(float bpm);

}  // namespace velmora

#pragma once
// Mixes interleaved 16-bit audio to mono and decimates it to about 11 kHz with a
// windowed-sinc low-pass filter: the signal the tempo and key estimations read.

#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

struct FeatureDecimator {
  std::vector<float> taps;     // 16D + 1 coefficients summing to 1
  std::vector<float> history;  // the last 16D mono values pushed, oldest first
  uint64_t counter = 0;        // frames pushed so far
  unsigned factor = 1;         // D
  unsigned channels = 1;
  std::vector<float> output;
  float output_rate = 0;
  std::vector<float> phases;    // scratch of the filter, kept between pushes
  std::vector<size_t> offsets;  // where each tap's values start in `phases`
};

FeatureDecimator decimator_new(uint32_t rate, unsigned channels);
// A trailing piece shorter than a frame counts as one frame.
void decimator_push(FeatureDecimator& d, std::span<const int16_t> samples);

}  // namespace velmora

#pragma once
// Decoded audio to interleaved signed 16-bit samples. FFmpeg's own converter
// rounds differently from the rule the fingerprint cache was built with.

#include <cstdint>
#include <vector>

struct AVFrame;

namespace velmora {

// Integer samples keep their 16 most significant bits (unsigned ones re-centred),
// float samples are clamped to [-1, 1], scaled by 32768, capped at 32767 and
// truncated; NaN becomes 0. The frame's samples are appended to `out`. Answers
// false for a sample format it cannot read.
bool convert_to_s16(const AVFrame& frame, unsigned channels, std::vector<int16_t>& out);

// Reshapes interleaved frames of `from` channels to `to` channels, each output
// channel carrying the frame's mean, so a stream that changes its channel count
// keeps its timing and its mono mix.
void remix_channels(std::vector<int16_t>& samples, unsigned from, unsigned to);

}  // namespace velmora

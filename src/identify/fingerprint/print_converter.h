#pragma once
// Chromaprint's own conversion of the fed samples to its 11,025 Hz mono signal,
// done here with vector loops: the same mix (integer mean of the channels), the
// same 16-bit polyphase filter (Kaiser-windowed sinc, 16 taps at the cut-off, 256
// phases) and the same 32,768-value buffer, so Chromaprint, started at its own
// rate for one channel, sees exactly the samples it would have made itself. Its
// scalar filter was most of the fingerprint's cost.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velmora {

struct PrintConverter {
  unsigned channels = 1;
  bool resampling = false;
  int taps = 0;    // filter length
  int padded = 0;  // a row of the bank: the taps and zeros to a multiple of 8
  double factor = 1;
  std::vector<int16_t> bank;    // one row per phase, built when first used
  std::vector<uint8_t> built;   // per phase
  int step = 0, step_frac = 0;  // input position advance per output, in phases
  int out_rate = 0;
  int index = 0, frac = 0;      // next output's input position, in phases
  std::vector<int16_t> buffer;  // mono values waiting, with room for a row's padding
  size_t filled = 0;
  std::vector<int16_t> made;  // one pass's outputs
};

// Takes each converted piece; it is valid only during the call.
using PrintSink = std::function<void(std::span<const int16_t>)>;

PrintConverter print_converter_new(uint32_t rate, unsigned channels, uint32_t target);
// Whole interleaved frames; hands on what is ready.
void print_converter_push(PrintConverter& c, std::span<const int16_t> samples,
                          const PrintSink& sink);
// The end of the stream: converts what is left, as Chromaprint does when it finishes.
void print_converter_flush(PrintConverter& c, const PrintSink& sink);

}  // namespace velmora

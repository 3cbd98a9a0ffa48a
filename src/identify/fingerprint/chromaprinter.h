#pragma once
// The Chromaprint calculator (default algorithm), started only for what it can take.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "identify/fingerprint/print_converter.h"
#include "state/result.h"

namespace velmora {

struct ChromaprintCloser {
  void operator()(void* ctx) const;
};
// The calculator runs at its own rate for one channel; the converter makes that
// signal from the file's as the calculator itself would.
struct Chromaprinter {
  std::unique_ptr<void, ChromaprintCloser> ctx;
  PrintConverter converter;
};

// Refuses with "SampleRateTooLow", "NoChannels" or "CannotResample(...)".
Result<Chromaprinter> chromaprint_begin(uint32_t rate, unsigned channels);
// Whole interleaved frames only: Chromaprint aborts the process on a partial one.
void chromaprint_push(Chromaprinter& cp, std::span<const int16_t> samples);
// Finishes and answers the raw fingerprint, possibly empty.
std::vector<uint32_t> chromaprint_end(Chromaprinter& cp);
// Chromaprint's compressed form as URL-safe base64 without padding.
std::string chromaprint_compress(const std::vector<uint32_t>& raw);

}  // namespace velmora

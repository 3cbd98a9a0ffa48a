/*
 * Runs one Chromaprint calculation over a stream of samples. Beginning ties a started context to a
 * converter that targets its rate; pushing sends samples through the converter into the context;
 * ending drains both and copies the result out. These calls go in that order on one object, with
 * the end called once. Compressing needs only the raw values, no context.
 */
#include "identify/fingerprint/chromaprinter.h"

#include <chromaprint.h>

namespace velmora {

namespace {
// Above this Chromaprint's resampler runs for minutes and takes gigabytes
// (a WAV header may claim 2^31 - 1 Hz); no real audio goes beyond it.
constexpr uint32_t kMaxRate = 768000;
}  // namespace

void ChromaprintCloser::operator()(void* ctx) const {
  chromaprint_free(static_cast<ChromaprintContext*>(ctx));
}

Result<Chromaprinter> chromaprint_begin(uint32_t rate, unsigned channels) {
  if (rate <= 1000) return err("SampleRateTooLow");
  if (channels == 0) return err("NoChannels");
  if (rate > kMaxRate)
    return err("CannotResample(sample rate of " + std::to_string(rate) + " Hz not supported)");
  Chromaprinter cp;
  cp.ctx.reset(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
  auto* ctx = static_cast<ChromaprintContext*>(cp.ctx.get());
  // A context that could not be created gives rate 0, so it ends in the same error as a failed
  // start.
  const int target = ctx ? chromaprint_get_sample_rate(ctx) : 0;
  if (target <= 0 || !chromaprint_start(ctx, target, 1)) {
    return err("CannotResample(resampler could not be set up)");
  }
  cp.converter = print_converter_new(rate, channels, static_cast<uint32_t>(target));
  return cp;
}

namespace {
// The sink holds the bare context pointer without owning it, so it must not outlive the
// Chromaprinter; each push or end makes a new one.
PrintSink feeder(Chromaprinter& cp) {
  return [ctx = static_cast<ChromaprintContext*>(cp.ctx.get())](std::span<const int16_t> s) {
    chromaprint_feed(ctx, s.data(), static_cast<int>(s.size()));
  };
}
}  // namespace

void chromaprint_push(Chromaprinter& cp, std::span<const int16_t> samples) {
  if (samples.empty()) return;
  print_converter_push(cp.converter, samples, feeder(cp));
}

std::vector<uint32_t> chromaprint_end(Chromaprinter& cp) {
  // The flush comes before chromaprint_finish, so that the samples it releases still count in the
  // fingerprint.
  print_converter_flush(cp.converter, feeder(cp));
  auto* ctx = static_cast<ChromaprintContext*>(cp.ctx.get());
  std::vector<uint32_t> out;
  if (!chromaprint_finish(ctx)) return out;
  uint32_t* raw = nullptr;
  int size = 0;
  // The array is allocated by the library, so it is copied and then released with the library's
  // own function.
  if (chromaprint_get_raw_fingerprint(ctx, &raw, &size) && raw) out.assign(raw, raw + size);
  chromaprint_dealloc(raw);
  return out;
}

std::string chromaprint_compress(const std::vector<uint32_t>& raw) {
  char* encoded = nullptr;
  int size = 0;
  std::string out;
  // The algorithm must match the one the context was created with, as it is written into the
  // encoded form. A failure gives an empty string.
  if (chromaprint_encode_fingerprint(raw.data(), static_cast<int>(raw.size()),
                                     CHROMAPRINT_ALGORITHM_DEFAULT, &encoded, &size, 1) &&
      encoded) {
    out.assign(encoded, static_cast<size_t>(size));
  }
  chromaprint_dealloc(encoded);
  return out;
}

}  // namespace velmora

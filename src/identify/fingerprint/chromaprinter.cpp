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
  Chromaprinter cp(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
  if (!cp || !chromaprint_start(static_cast<ChromaprintContext*>(cp.get()), static_cast<int>(rate),
                                static_cast<int>(channels))) {
    return err("CannotResample(resampler could not be set up)");
  }
  return cp;
}

void chromaprint_push(Chromaprinter& cp, std::span<const int16_t> samples) {
  if (samples.empty()) return;
  chromaprint_feed(static_cast<ChromaprintContext*>(cp.get()), samples.data(),
                   static_cast<int>(samples.size()));
}

std::vector<uint32_t> chromaprint_end(Chromaprinter& cp) {
  auto* ctx = static_cast<ChromaprintContext*>(cp.get());
  std::vector<uint32_t> out;
  if (!chromaprint_finish(ctx)) return out;
  uint32_t* raw = nullptr;
  int size = 0;
  if (chromaprint_get_raw_fingerprint(ctx, &raw, &size) && raw) out.assign(raw, raw + size);
  chromaprint_dealloc(raw);
  return out;
}

std::string chromaprint_compress(const std::vector<uint32_t>& raw) {
  char* encoded = nullptr;
  int size = 0;
  std::string out;
  if (chromaprint_encode_fingerprint(raw.data(), static_cast<int>(raw.size()),
                                     CHROMAPRINT_ALGORITHM_DEFAULT, &encoded, &size, 1) &&
      encoded) {
    out.assign(encoded, static_cast<size_t>(size));
  }
  chromaprint_dealloc(encoded);
  return out;
}

}  // namespace velmora

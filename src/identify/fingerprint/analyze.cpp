#include <sys/stat.h>

#include <optional>

#include "identify/cache.h"
#include "identify/features/decimator.h"
#include "identify/features/key.h"
#include "identify/features/tempo.h"
#include "identify/fingerprint/chromaprinter.h"
#include "identify/fingerprint/decoder.h"
#include "identify/fingerprint/fingerprint.h"
#include "identify/fingerprint/samples.h"
#include "identify/fingerprint/text_lower.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace velmora {

namespace {

constexpr uint64_t kSeconds = 120;
constexpr const char* kVersion = "bpm-key-1";

// The two consumers of the decoded audio, started by the first buffer.
struct Consumers {
  Chromaprinter fingerprint;
  FeatureDecimator decimator;
  unsigned channels = 0;
  uint64_t limit = 0;  // frames
  uint64_t taken = 0;  // frames
};

Result<bool> start_consumers(std::optional<Consumers>& c, const DecodedBuffer& first) {
  auto cp = chromaprint_begin(first.rate, first.channels);
  if (!cp) return cp.context("No se pudo iniciar la huella");
  c.emplace(Consumers{std::move(cp).value(), decimator_new(first.rate, first.channels),
                      first.channels, static_cast<uint64_t>(first.rate) * kSeconds, 0});
  return true;
}

// Feeds one buffer, cut at the frame limit; answers whether to read on.
bool feed(Consumers& c, std::span<const int16_t> samples) {
  const uint64_t frames = samples.size() / c.channels;
  const uint64_t room = c.limit - c.taken;
  const uint64_t take = frames < room ? frames : room;
  // Whole frames only, to both consumers in the same order.
  const auto part = samples.first(static_cast<size_t>(take) * c.channels);
  chromaprint_push(c.fingerprint, part);
  decimator_push(c.decimator, part);
  c.taken += take;
  return c.taken < c.limit;
}

std::optional<Features> features_of(const FeatureDecimator& d) {
  const std::span<const float> x = d.output;
  if (!(static_cast<float>(x.size()) > 8.0f * d.output_rate)) return std::nullopt;
  if (x.size() <= 2047) return Features{};
  return Features{estimate_bpm(x, d.output_rate), estimate_key(x, d.output_rate)};
}

Result<Fingerprint> analyze_file(const std::string& path) {
  auto opened = open_audio(path);
  if (!opened) return Error{opened.error()};

  std::optional<Consumers> consumers;
  std::vector<int16_t> remixed;
  auto decoded = decode_audio(*opened->source, [&](const DecodedBuffer& buffer) -> Result<bool> {
    if (!consumers) {
      if (auto started = start_consumers(consumers, buffer); !started) return started;
    }
    if (buffer.channels == consumers->channels) return feed(*consumers, buffer.samples);
    // A stream that changes its channel count (concatenated ADTS, broadcast
    // recordings): reshape to the first buffer's count rather than misread frames.
    remixed.assign(buffer.samples.begin(), buffer.samples.end());
    remix_channels(remixed, buffer.channels, consumers->channels);
    return feed(*consumers, remixed);
  });
  if (!decoded) return Error{decoded.error()};
  if (!consumers || consumers->taken == 0) return err("No se pudo decodificar audio del archivo");

  Fingerprint fp;
  fp.raw = chromaprint_end(consumers->fingerprint);
  if (fp.raw.empty()) return err("El audio es demasiado corto para calcular la huella");
  fp.compressed = chromaprint_compress(fp.raw);
  fp.duration_secs = opened->duration_secs;
  fp.features = features_of(consumers->decimator);
  return fp;
}

}  // namespace

std::optional<std::string> fingerprint_cache_key(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const int64_t mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(st.st_mtim.tv_sec);
  return cache_key("fp", {unicode_lower(path), std::to_string(static_cast<uint64_t>(st.st_size)),
                          std::to_string(mtime), std::to_string(kSeconds), kVersion});
}

Result<Fingerprint> analyze_audio(const std::string& path, Guarded<Database>& db) {
  const std::optional<std::string> key = fingerprint_cache_key(path);
  if (key) {
    if (auto cached = cache_get(db, *key, kCacheForever)) {
      if (auto fp = parse_fingerprint(*cached)) return std::move(*fp);
    }
  }
  auto fp = analyze_file(path);
  if (fp && key) cache_put(db, *key, fingerprint_json(*fp));
  return fp;
}

Result<Result<Fingerprint>> analyze_audio_task(const std::string& path, const App& app) {
  return run_blocking([path, &app] { return analyze_audio(path, require_state(app).task_db); });
}

}  // namespace velmora

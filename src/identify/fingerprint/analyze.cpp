#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "identify/cache.h"
#include "identify/features/decimator.h"
#include "identify/features/key.h"
#include "identify/features/tempo.h"
#include "identify/fingerprint/chromaprinter.h"
#include "identify/fingerprint/decoder.h"
#include "identify/fingerprint/fingerprint.h"
#include "identify/fingerprint/sample_worker.h"
#include "identify/fingerprint/samples.h"
#include "identify/fingerprint/text_lower.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace velmora {

namespace {

constexpr uint64_t kSeconds = 120;
constexpr const char* kVersion = "bpm-key-1";

constexpr size_t kBlock = 1 << 15;  // samples handed to the workers at once

// The two consumers of the decoded audio, started by the first buffer, each on a
// thread of its own: the fingerprint, and the decimator with the onset curve.
struct Consumers {
  Consumers(Chromaprinter cp, const DecodedBuffer& first)
      : fingerprint(std::move(cp)),
        decimator(decimator_new(first.rate, first.channels)),
        key(decimator.output_rate),
        channels(first.channels),
        limit(static_cast<uint64_t>(first.rate) * kSeconds) {}

  Chromaprinter fingerprint;
  FeatureDecimator decimator;
  OnsetCurve onsets;
  KeyProfile key;
  unsigned channels;
  uint64_t limit;      // frames
  uint64_t taken = 0;  // frames
  size_t dropped = 0;  // decimated values no frame reads any more, let go
  SampleBlockPool pool;
  // Last, so that they are joined before what they use goes.
  SampleWorker print_worker{
      [this](std::span<const int16_t> s) { chromaprint_push(fingerprint, s); }};
  SampleWorker feature_worker{[this](std::span<const int16_t> s) {
    decimator_push(decimator, s);
    onset_push(onsets, decimator.output);
    key_push(key, decimator.output);
    drop_read(*this);
  }};

  // Only the values a frame still to come reads are kept: the decimated signal
  // stays small and in cache instead of growing to the whole two minutes.
  static void drop_read(Consumers& c) {
    const size_t read = std::min(c.onsets.next, c.key.next);
    auto& out = c.decimator.output;
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(read));
    c.onsets.next -= read;
    c.key.next -= read;
    c.dropped += read;
  }
};

Result<bool> start_consumers(std::optional<Consumers>& c, const DecodedBuffer& first) {
  auto cp = chromaprint_begin(first.rate, first.channels);
  if (!cp) return cp.context("No se pudo iniciar la huella");
  c.emplace(std::move(cp).value(), first);
  return true;
}

// Both workers get the same block; `pending` starts the next one.
void hand_over(Consumers& c, std::vector<int16_t>& pending) {
  if (pending.empty()) return;
  SampleBlock block = sample_block_share(c.pool, std::move(pending));
  pending = sample_block_take(c.pool, kBlock);
  sample_worker_give(c.print_worker, block);
  sample_worker_give(c.feature_worker, std::move(block));
}

// The newest buffer, the last `newest` values of `pending`, cut at the frame limit;
// answers whether to read on.
bool feed(Consumers& c, std::vector<int16_t>& pending, size_t newest) {
  const uint64_t frames = newest / c.channels;
  const uint64_t room = c.limit - c.taken;
  const uint64_t take = frames < room ? frames : room;
  // Whole frames only, to both consumers in the same order.
  pending.resize(pending.size() - newest + static_cast<size_t>(take) * c.channels);
  c.taken += take;
  // A block goes before a buffer like this one could outgrow its room: growing it
  // would copy it all.
  if (pending.size() + newest > pending.capacity()) hand_over(c, pending);
  return c.taken < c.limit;
}

std::optional<Features> features_of(const Consumers& c) {
  const size_t n = c.dropped + c.decimator.output.size();
  const float fs = c.decimator.output_rate;
  if (!(static_cast<float>(n) > 8.0f * fs)) return std::nullopt;
  if (n <= 2047) return Features{};
  return Features{bpm_from_onsets(c.onsets.flux, fs), key_from_profile(c.key)};
}

// Waits for both workers; the fingerprint may still be finishing meanwhile.
Result<Fingerprint> finish(Consumers& c, std::vector<int16_t>& pending) {
  hand_over(c, pending);
  sample_worker_finish(c.feature_worker);
  Fingerprint fp;
  fp.features = features_of(c);
  sample_worker_finish(c.print_worker);
  fp.raw = chromaprint_end(c.fingerprint);
  if (fp.raw.empty()) return err("El audio es demasiado corto para calcular la huella");
  fp.compressed = chromaprint_compress(fp.raw);
  return fp;
}

Result<Fingerprint> analyze_file(const std::string& path) {
  auto opened = open_audio(path);
  if (!opened) return Error{opened.error()};

  std::optional<Consumers> consumers;
  // The block being filled: the decoder writes every buffer at its end.
  std::vector<int16_t> pending;
  pending.reserve(kBlock);
  std::vector<int16_t> remixed;
  auto decoded =
      decode_audio(*opened->source, pending, [&](const DecodedBuffer& buffer) -> Result<bool> {
        if (!consumers) {
          if (auto started = start_consumers(consumers, buffer); !started) return started;
        }
        if (buffer.channels == consumers->channels)
          return feed(*consumers, pending, buffer.samples.size());
        // A stream that changes its channel count (concatenated ADTS, broadcast
        // recordings): reshape to the first buffer's count rather than misread frames.
        remixed.assign(buffer.samples.begin(), buffer.samples.end());
        pending.resize(pending.size() - remixed.size());
        remix_channels(remixed, buffer.channels, consumers->channels);
        pending.insert(pending.end(), remixed.begin(), remixed.end());
        return feed(*consumers, pending, remixed.size());
      });
  if (!decoded) return Error{decoded.error()};
  if (!consumers || consumers->taken == 0) return err("No se pudo decodificar audio del archivo");

  auto fp = finish(*consumers, pending);
  if (fp) fp->duration_secs = opened->duration_secs;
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

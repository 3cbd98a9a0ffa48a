#pragma once
// The audio analysis of one file: the Chromaprint fingerprint of its first 120
// seconds, the duration its container declares, and tempo and key, cached per
// file (path, size, modification second) for ever.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/database.h"
#include "state/guarded.h"
#include "state/result.h"

namespace velmora {

class App;

struct Features {
  std::optional<float> bpm;
  std::optional<std::string> key;
};

struct Fingerprint {
  std::vector<uint32_t> raw;  // never empty
  std::string compressed;     // URL-safe base64 without padding
  std::optional<double> duration_secs;
  std::optional<Features> features;
};

// The cached form: compact JSON, keys in order, absent values as null, shortest numbers.
std::string fingerprint_json(const Fingerprint& fp);
// Keys in any order, unknown keys ignored; none when it does not read.
std::optional<Fingerprint> parse_fingerprint(const std::string& text);

// The cache key of a file, or none when its metadata cannot be read.
std::optional<std::string> fingerprint_cache_key(const std::string& path);

Result<Fingerprint> analyze_audio(const std::string& path, Guarded<Database>& db);

// Runs analyze_audio on the blocking pool with the application state's database.
// The outer failure is a task that died (its text); the inner one is the analysis's.
Result<Result<Fingerprint>> analyze_audio_task(const std::string& path, const App& app);

}  // namespace velmora

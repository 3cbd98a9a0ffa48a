/*
 * Writes a Fingerprint as compact JSON and reads it back. The writer joins the text by hand, which
 * fixes the key order and the number format, and leaves string escaping to nlohmann::json; the
 * reader parses with that library and checks each type itself. A missing or null optional value
 * reads as absent, but a wrong type under a known key rejects the whole text.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "identify/fingerprint/fingerprint.h"

namespace velmora {

namespace {

// Shortest text that reads back to the same value: "240", not "240.0".
template <class F>
std::string shortest(std::optional<F> value) {
  // JSON has no NaN or infinity, so these are written as null and read back as absent.
  if (!value || !std::isfinite(*value)) return "null";
  char buf[64];
  // F stays float for the tempo: 120.1f gives "120.1", where widening to double first would give
  // "120.0999984741211". The buffer holds the shortest form of any float or double.
  const auto r = std::to_chars(buf, buf + sizeof buf, *value);
  return std::string(buf, r.ptr);
}

std::string text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text).dump() : "null";
}

// Missing or null: none. Another type: the whole value does not read.
bool read_number(const nlohmann::json& obj, const char* key, std::optional<double>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // Integers count as numbers here, which matters because 240.0 is written as 240.
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

bool read_features(const nlohmann::json& value, std::optional<Features>& out) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  Features f;
  std::optional<double> bpm;
  if (!read_number(value, "bpm", bpm)) return false;
  if (bpm) f.bpm = static_cast<float>(*bpm);
  auto key = value.find("key");
  if (key != value.end() && !key->is_null()) {
    if (!key->is_string()) return false;
    f.key = key->get<std::string>();
  }
  // Set after every check has passed, so a rejected object leaves `out` untouched. An empty object
  // gives Features with both values absent, unlike null, which gives no Features.
  out = std::move(f);
  return true;
}

}  // namespace

std::string fingerprint_json(const Fingerprint& fp) {
  std::string out = "{\"raw\":[";
  for (size_t i = 0; i < fp.raw.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(fp.raw[i]);
  }
  out += "],\"compressed\":" + nlohmann::json(fp.compressed).dump();
  out += ",\"duration_secs\":" + shortest(fp.duration_secs);
  out += ",\"features\":";
  if (fp.features) {
    out += "{\"bpm\":" + shortest(fp.features->bpm) + ",\"key\":" + text_or_null(fp.features->key) +
           "}";
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::optional<Fingerprint> parse_fingerprint(const std::string& text) {
  // The false turns exceptions off: text that is not JSON comes back as a discarded value.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto raw = doc.find("raw");
  auto compressed = doc.find("compressed");
  if (raw == doc.end() || !raw->is_array() || raw->empty()) return std::nullopt;
  if (compressed == doc.end() || !compressed->is_string()) return std::nullopt;
  Fingerprint fp;
  fp.raw.reserve(raw->size());
  for (const auto& v : *raw) {
    if (!v.is_number_integer() || v.is_number_float()) return std::nullopt;
    // The parser stores non-negative integers as unsigned and negative ones as signed, hence the
    // two tests: 4294967295 passes, 4294967296 and -1 do not. The cast below therefore loses
    // nothing.
    if (v.is_number_unsigned() ? v.get<uint64_t>() > std::numeric_limits<uint32_t>::max()
                               : v.get<int64_t>() < 0) {
      return std::nullopt;
    }
    fp.raw.push_back(static_cast<uint32_t>(v.get<uint64_t>()));
  }
  fp.compressed = compressed->get<std::string>();
  if (!read_number(doc, "duration_secs", fp.duration_secs)) return std::nullopt;
  auto features = doc.find("features");
  if (features != doc.end() && !read_features(*features, fp.features)) return std::nullopt;
  return fp;
}

}  // namespace velmora

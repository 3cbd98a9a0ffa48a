/*
 * Converts a WorkDetail to JSON text and back, and fills one with a file's identity from stat.
 * Writer and reader share their keys: an unset field is left out, and a key that is absent or of
 * the wrong type reads back as unset.
 */
#include "commands_process/work_detail.h"

#include <sys/stat.h>

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using nlohmann::json;

std::optional<int64_t> number_at(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// Paths and tag texts are kept as their bytes, never as JSON text: a path need not be
// UTF-8, and the JSON writer refuses what is not.
void put_bytes(json& j, const char* key, const OptText& text) {
  // The vector becomes a JSON array of numbers: the two UTF-8 bytes of é are written as [195,169].
  // An empty text gives an empty array, so it stays distinct from an unset one.
  if (text) j[key] = std::vector<uint8_t>(text->begin(), text->end());
}

OptText bytes_at(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::string out;
  for (const auto& b : *it) {
    if (b.is_number_unsigned()) out.push_back(static_cast<char>(b.get<uint8_t>()));
  }
  return out;
}

}  // namespace

std::string work_detail_text(const WorkDetail& d) {
  json j = json::object();
  if (d.dev) j["dev"] = *d.dev;
  if (d.ino) j["ino"] = *d.ino;
  if (d.size) j["size"] = *d.size;
  if (d.mtime_ns) j["mtime_ns"] = *d.mtime_ns;
  if (d.original_sha256) j["original_sha256"] = *d.original_sha256;
  put_bytes(j, "aside", d.aside);
  put_bytes(j, "album", d.album);
  put_bytes(j, "genre", d.genre);
  put_bytes(j, "year", d.year);
  // JSON has no NaN or infinity; the library would write null for them.
  if (d.duration_secs && std::isfinite(*d.duration_secs)) j["duration_secs"] = *d.duration_secs;
  return j.dump();
}

WorkDetail read_work_detail(const OptText& text) {
  WorkDetail d;
  if (!text) return d;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // caller gets an empty detail.
  const auto j = json::parse(*text, nullptr, false);
  if (!j.is_object()) return d;
  d.dev = number_at(j, "dev");
  d.ino = number_at(j, "ino");
  d.size = number_at(j, "size");
  d.mtime_ns = number_at(j, "mtime_ns");
  if (auto it = j.find("original_sha256"); it != j.end() && it->is_string()) {
    d.original_sha256 = it->get<std::string>();
  }
  d.aside = bytes_at(j, "aside");
  d.album = bytes_at(j, "album");
  d.genre = bytes_at(j, "genre");
  d.year = bytes_at(j, "year");
  if (auto it = j.find("duration_secs"); it != j.end() && it->is_number()) {
    d.duration_secs = it->get<double>();
  }
  return d;
}

WorkDetail original_identity(const std::filesystem::path& original) {
  WorkDetail d;
  struct stat st {};
  // stat follows a symbolic link, so the identity is its target's.
  if (::stat(original.c_str(), &st) != 0) return d;
  d.dev = static_cast<int64_t>(st.st_dev);
  d.ino = static_cast<int64_t>(st.st_ino);
  d.size = static_cast<int64_t>(st.st_size);
  d.mtime_ns = time_ns(st.st_mtim);
  return d;
}

}  // namespace velmora

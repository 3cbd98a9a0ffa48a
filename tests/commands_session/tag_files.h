#pragma once
// Test helpers for the tag writer: the independent referees (mutagen, ffmpeg) and
// the bytes of a file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace velmora::test {

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// What a referee script in tests/fixtures says of the file, as JSON.
inline nlohmann::json referee_json(const char* script, const std::filesystem::path& file) {
  const std::string out = run("/usr/bin/python3 " + quoted(fixture(script)) + " " + quoted(file));
  return nlohmann::json::parse(out.empty() ? "null" : out);
}

// The decoded audio's digest: tags may change, the samples never.
inline std::string audio_md5(const std::filesystem::path& file) {
  return run("ffmpeg -v error -i " + quoted(file) + " -map 0:a -f md5 - 2>/dev/null");
}

inline std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace velmora::test

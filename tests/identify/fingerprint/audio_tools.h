#pragma once
// Test helpers for the analysis: independent referees (fpcalc, ffprobe) and a
// small WAV writer for signals made in the test.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

inline bool have_tool(const std::string& name) {
  return !run_command("command -v " + name + " 2>/dev/null").empty();
}

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

inline std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// fpcalc exits 3 on files shorter than the length although it prints the
// fingerprint: its exit code is ignored.
inline std::vector<uint32_t> fpcalc_raw(const std::filesystem::path& file) {
  std::istringstream in(run_command("fpcalc -raw -plain -length 120 -ignore-errors " +
                                    quoted(file) + " 2>/dev/null"));
  std::vector<uint32_t> raw;
  std::string item;
  while (std::getline(in, item, ',')) raw.push_back(static_cast<uint32_t>(std::stoul(item)));
  return raw;
}

inline std::string fpcalc_compressed(const std::filesystem::path& file) {
  return trim_line(
      run_command("fpcalc -plain -length 120 -ignore-errors " + quoted(file) + " 2>/dev/null"));
}

inline std::optional<double> ffprobe_duration(const std::filesystem::path& file) {
  const std::string out = trim_line(run_command(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " +
      quoted(file)));
  try {
    return std::stod(out);
  } catch (...) {
    return std::nullopt;
  }
}

// Share of equal bits between two raw fingerprints of the same length.
inline double bit_agreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  uint64_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i)
    differing += static_cast<uint64_t>(__builtin_popcount(a[i] ^ b[i]));
  return 1.0 - static_cast<double>(differing) / (32.0 * static_cast<double>(a.size()));
}

// A mono signal in full-scale units as 16-bit frames, the same value on every channel.
inline std::vector<int16_t> to_s16(const std::vector<float>& x, unsigned channels) {
  std::vector<int16_t> out;
  out.reserve(x.size() * channels);
  for (float v : x) {
    for (unsigned c = 0; c < channels; ++c)
      out.push_back(static_cast<int16_t>(std::lround(v * 20000.0f)));
  }
  return out;
}

inline void write_wav(const std::filesystem::path& path, uint32_t rate, uint16_t channels,
                      const std::vector<int16_t>& samples) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

}  // namespace velmora::test

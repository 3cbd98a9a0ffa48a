#pragma once
// What the analysis benchmarks share: music-like test audio encoded with lame, and
// other programs run quietly with their processor time.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/identify/fingerprint/audio_tools.h"

extern char** environ;

namespace velmora::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double processor_seconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Every thread of this process, so far.
inline double own_processor_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return processor_seconds(r);
}

// Starts a program with its output thrown away, and stdin from `input` when given.
inline pid_t spawn_quiet(std::vector<std::string> argv, const std::string& input = {}) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    std::exit(2);
  }
  return pid;
}

// Runs a program quietly and answers its wall time; `cpu` gets its processor time,
// the children it waited for included (xargs's fpcalc runs).
inline double run_timed(std::vector<std::string> argv, double* cpu = nullptr,
                        const std::string& input = {}) {
  const auto start = Clock::now();
  const pid_t pid = spawn_quiet(std::move(argv), input);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu) *cpu = processor_seconds(usage);
  return seconds_since(start);
}

// Notes with harmonics over a bass line and a beat: something music-like. Each
// variant moves the tune by a semitone and the beat's pitch, so that no two
// variants make the same file.
inline void write_music_wav(const fs::path& path, int seconds, int variant = 0) {
  const int rate = 44100;
  const int notes[] = {60, 64, 67, 72, 69, 65, 62, 59};
  const int shift = variant % 24;
  const double click = 1800.0 + 7.0 * variant;
  std::vector<int16_t> samples(static_cast<size_t>(rate) * seconds * 2);
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int step = static_cast<int>(t * 4);
    const double f = 440.0 * std::pow(2.0, (notes[step % 8] + shift - 69) / 12.0);
    const double bass = 440.0 * std::pow(2.0, (notes[(step / 8) % 8] + shift - 81) / 12.0);
    const double in_note = t * 4 - step;
    double v = 0;
    for (int h = 1; h <= 4; ++h)
      v += std::sin(2 * M_PI * f * h * t) * std::exp(-in_note * 3) / (h * h);
    v += 0.5 * std::sin(2 * M_PI * bass * t);
    const double beat = t * 2 - std::floor(t * 2);
    v += 0.6 * std::exp(-beat * 40) * std::sin(2 * M_PI * click * t + std::sin(t * 9000));
    const auto left = static_cast<int16_t>(std::lround(v * 6000));
    const auto right =
        static_cast<int16_t>(std::lround(v * 5000 + 2000 * std::sin(2 * M_PI * 330 * t)));
    samples[2 * i] = left;
    samples[2 * i + 1] = right;
  }
  velmora::test::write_wav(path, rate, 2, samples);
}

// lame encoding a WAV into an MP3 at 192 kbit/s.
inline std::vector<std::string> lame_command(const fs::path& wav, const fs::path& mp3) {
  return {"lame", "--quiet", "-b", "192", wav.string(), mp3.string()};
}

inline std::string encode_mp3(const fs::path& work, const std::string& name, int seconds) {
  const fs::path wav = work / (name + ".wav"), mp3 = work / (name + ".mp3");
  write_music_wav(wav, seconds);
  run_timed(lame_command(wav, mp3));
  fs::remove(wav);
  return mp3.string();
}

}  // namespace velmora::bench

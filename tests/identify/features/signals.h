#pragma once
// Synthetic test signals at the decimated rate: click tracks and chord progressions.

#include <cmath>
#include <cstddef>
#include <vector>

namespace velmora::test {

inline constexpr float kRate = 11025.0f;

// A short decaying noise-like burst (a sum of inharmonic partials) on every beat.
inline std::vector<float> click_track(float bpm, float seconds, float rate = kRate) {
  std::vector<float> x(static_cast<size_t>(seconds * rate), 0.0f);
  const double period = 60.0 * rate / bpm;
  for (double at = 0; at < static_cast<double>(x.size()); at += period) {
    const auto start = static_cast<size_t>(at);
    for (size_t j = 0; j < 600 && start + j < x.size(); ++j) {
      const double t = static_cast<double>(j) / rate;
      const double env = std::exp(-t * 60.0);
      const double v = std::sin(2 * M_PI * 1900 * t) + 0.7 * std::sin(2 * M_PI * 3170 * t) +
                       0.5 * std::sin(2 * M_PI * 530 * t) + 0.4 * std::sin(2 * M_PI * 4410 * t);
      x[start + j] += static_cast<float>(0.3 * env * v);
    }
  }
  return x;
}

// Each chord is a list of MIDI notes; each note is a tone with a few decaying harmonics.
inline std::vector<float> chord_progression(const std::vector<std::vector<int>>& chords,
                                            float chord_seconds, int repeats, float rate = kRate) {
  const auto per_chord = static_cast<size_t>(chord_seconds * rate);
  std::vector<float> x;
  x.reserve(per_chord * chords.size() * static_cast<size_t>(repeats));
  for (int r = 0; r < repeats; ++r) {
    for (const auto& chord : chords) {
      for (size_t j = 0; j < per_chord; ++j) {
        const double t = static_cast<double>(j) / rate;
        double v = 0;
        for (int note : chord) {
          const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
          for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f * h * t) / (h * h);
        }
        x.push_back(static_cast<float>(0.1 * v));
      }
    }
  }
  return x;
}

}  // namespace velmora::test

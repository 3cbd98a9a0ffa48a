/*
 * Checks how a musical key is estimated from a signal. Windows of 8192 samples are transformed,
 * spectral peaks are assigned to the twelve pitch classes through a table of bins, and the summed
 * chroma plus a separate bass profile decide the key. The tests take these stages one at a time,
 * then run whole chord progressions, and last compare the profile built up by key_push with a
 * plain loop. No key at all is a valid answer, given as nullopt.
 */
#include "identify/features/key.h"

#include <gtest/gtest.h>

#include "identify/features/fft.h"
#include "signals.h"

namespace velmora {
namespace {

// Class 0 is C, counting up in semitones. Values must be 0 to 11: they are used as array indexes
// without a check.
Chroma weights(std::initializer_list<int> classes) {
  Chroma c{};
  for (int pc : classes) c[static_cast<size_t>(pc)] = 1.0f;
  return c;
}

TEST(Key, ChooseFromSummedChroma) {
  const Chroma no_bass{};
  EXPECT_EQ(choose_key(weights({0, 4, 7}), no_bass), "C");
  EXPECT_EQ(choose_key(weights({9, 0, 4}), no_bass), "Am");
  // A lone A reads as Dm, so the strongest pitch class is not simply taken as the root.
  EXPECT_EQ(choose_key(weights({9}), no_bass), "Dm");
  Chroma flat;
  flat.fill(1.0f);
  EXPECT_EQ(choose_key(flat, no_bass), std::nullopt);
}

TEST(Key, CorrelationWithoutVarianceIsZero) {
  Chroma flat;
  flat.fill(0.3f);
  // A correlation is scaled by the spread of both sides. A flat chroma has none, so 0 is the
  // agreed answer in place of a division by zero.
  EXPECT_EQ(chroma_correlation(flat, weights({0, 4, 7})), 0.0f);
  EXPECT_FLOAT_EQ(chroma_correlation(weights({0, 4, 7}), weights({0, 4, 7})), 1.0f);
}

TEST(Key, BinTableAt11025Hz) {
  // One bin is 11025 / 8192, about 1.346 Hz. So bin 23 lies near 31 Hz, 41 near 55.2 Hz, 148 near
  // 199.2 Hz and 1486 near 1999.9 Hz, which are the edges checked below.
  const std::vector<KeyBin> bins = key_bin_table(11025.0f);
  auto first = [&](auto pred) {
    for (size_t k = 0; k < bins.size(); ++k) {
      if (pred(bins[k])) return k;
    }
    return bins.size();
  };
  auto last = [&](auto pred) {
    // The test reads k before lowering it, so the unsigned index reaches 0 and stops without
    // wrapping.
    for (size_t k = bins.size(); k-- > 0;) {
      if (pred(bins[k])) return k;
    }
    return bins.size();
  };
  const auto classed = [](const KeyBin& b) { return b.pitch_class >= 0; };
  const auto bass = [](const KeyBin& b) { return b.bass; };
  const auto chroma = [](const KeyBin& b) { return b.chroma; };
  EXPECT_EQ(first(classed), 23u);
  EXPECT_EQ(last(classed), 1486u);
  EXPECT_EQ(bins[23].pitch_class, 11);  // 30.95 Hz is a B
  EXPECT_EQ(first(bass), 23u);
  EXPECT_EQ(last(bass), 148u);
  EXPECT_EQ(first(chroma), 41u);
  EXPECT_EQ(last(chroma), 1486u);
}

TEST(Key, ShortOrSilentSignals) {
  const std::vector<float> c_major = test::chord_progression({{60, 64, 67}}, 1.0f, 1);
  // One sample short of a window gives no frame and so no key; one more sample gives a single
  // frame, which is enough.
  EXPECT_EQ(estimate_key(std::span(c_major).first(8191), test::kRate), std::nullopt);
  EXPECT_EQ(estimate_key(std::span(c_major).first(8192), test::kRate), "C");
  EXPECT_EQ(estimate_key(std::vector<float>(11025 * 5, 0.0f), test::kRate), std::nullopt);
}

TEST(Key, ChordProgressions) {
  struct Case {
    const char* key;
    std::vector<std::vector<int>> chords;
  };
  // MIDI notes, with the root of the chord lowest. The minor progressions use a major V chord, as
  // with G sharp (56) in Am, so a note outside the natural minor scale must not tip the result.
  const Case cases[] = {
      {"C", {{48, 60, 64, 67}, {53, 57, 60, 65}, {55, 59, 62, 67}, {48, 60, 64, 67}}},  // I IV V I
      {"G", {{43, 55, 59, 62}, {48, 60, 64, 67}, {50, 54, 57, 62}, {43, 55, 59, 62}}},  // G C D G
      {"Eb",
       {{51, 63, 67, 70}, {56, 60, 63, 68}, {58, 62, 65, 70}, {51, 63, 67, 70}}},  // Eb Ab Bb Eb
      {"Am", {{45, 57, 60, 64}, {50, 62, 65, 69}, {52, 56, 59, 64}, {45, 57, 60, 64}}},  // i iv V i
      {"Em",
       {{40, 52, 55, 59}, {45, 57, 60, 64}, {47, 51, 54, 59}, {40, 52, 55, 59}}},  // Em Am B Em
      {"F#m", {{42, 54, 57, 61}, {47, 59, 62, 66}, {49, 53, 56, 61}, {42, 54, 57, 61}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_key(test::chord_progression(c.chords, 1.5f, 3), test::kRate), c.key)
        << c.key;
  }
}

// The profile built in pieces as the signal grows, four bins at a time, equals the
// plain loop over one whole signal, value for value.
TEST(Key, ProfileSameAsThePlainLoop) {
  const std::vector<float> x = test::chord_progression(
      {{45, 57, 60, 64}, {41, 53, 57, 60}, {48, 52, 55, 60}, {43, 55, 59, 62}}, 1.3f, 2);
  const float fs = test::kRate;
  Chroma bass{}, acc{};
  int32_t used = 0;
  {
    RealFft fft(8192);
    std::vector<float> window(8192), mag(4096);
    for (size_t j = 0; j < 8192; ++j)
      window[j] = 0.5f - 0.5f * std::cos(static_cast<float>(j) * 6.2831855f * (1.0f / 8192.0f));
    const std::vector<KeyBin> bins = key_bin_table(fs);
    // Windows overlap by half, and a tail shorter than a window is left out.
    for (size_t s = 0; s + 8192 <= x.size(); s += 4096) {
      for (size_t j = 0; j < 8192; ++j) fft.input()[j] = x[s + j] * window[j];
      const std::complex<float>* spectrum = fft.run();
      float largest = 0.0f;
      for (size_t k = 0; k < 4096; ++k) {
        const float re = spectrum[k].real(), im = spectrum[k].imag();
        mag[k] = std::sqrt(re * re + im * im);
        largest = std::max(largest, mag[k]);
      }
      Chroma c{};
      // The first and last bins are skipped because the peak test reads a neighbour on both sides.
      for (size_t k = 1; k + 1 < 4096; ++k) {
        const float m = mag[k];
        // Keeps local peaks of at least 5 % of the frame's largest magnitude. Equal neighbours do
        // not rule a bin out.
        if (bins[k].pitch_class < 0 || mag[k - 1] > m || 0.05f * largest > m || mag[k + 1] > m)
          continue;
        const auto pc = static_cast<size_t>(bins[k].pitch_class);
        if (bins[k].bass) bass[pc] += m;
        if (bins[k].chroma) c[pc] += m;
      }
      float sum = 0.0f;
      for (float v : c) sum += v;
      // Dividing by the sum gives a quiet frame the same weight as a loud one, while bass above
      // adds raw magnitudes. Frames with almost no chroma are skipped, which also avoids dividing
      // by zero.
      if (sum > 1e-6f) {
        for (size_t i = 0; i < 12; ++i) acc[i] += c[i] / sum;
        ++used;
      }
    }
  }

  // key_push is given the whole signal so far, not just the new part. The ends cover no full
  // window (5000), exactly one (8192) and one sample short of the second (12287, as that needs
  // 12288).
  KeyProfile profile(fs);
  for (size_t end : {size_t{5000}, size_t{8192}, size_t{12287}, size_t{30000}, x.size()})
    key_push(profile, std::span(x).first(end));
  EXPECT_EQ(profile.used, used);
  EXPECT_EQ(profile.acc, acc);
  EXPECT_EQ(profile.bass, bass);
  EXPECT_EQ(key_from_profile(profile), estimate_key(x, fs));
}

}  // namespace
}  // namespace velmora

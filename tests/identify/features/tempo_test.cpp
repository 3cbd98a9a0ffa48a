#include "identify/features/tempo.h"

#include <gtest/gtest.h>

#include "identify/features/fft.h"
#include "signals.h"

namespace velmora {
namespace {

bool near_tempo(float found, float truth) {
  for (float t : {truth, truth / 2, truth * 2}) {
    if (std::fabs(found - t) <= 1.0f) return true;
  }
  return false;
}

TEST(Tempo, ClickTracks) {
  for (float truth : {90.0f, 120.0f, 128.0f, 174.0f}) {
    const auto found = estimate_bpm(test::click_track(truth, 30), test::kRate);
    ASSERT_TRUE(found) << truth;
    EXPECT_TRUE(near_tempo(*found, truth)) << truth << " read as " << *found;
    EXPECT_GE(*found, 70.0f);
    EXPECT_LE(*found, 180.0f);
  }
}

TEST(Tempo, NothingToRead) {
  EXPECT_EQ(estimate_bpm(std::vector<float>(11025 * 20, 0.0f), test::kRate), std::nullopt);
  const std::vector<float> clicks = test::click_track(120, 3);
  // 26,495 samples make 199 onset frames, 26,496 make 200.
  EXPECT_EQ(estimate_bpm(std::span(clicks).first(26495), test::kRate), std::nullopt);
  EXPECT_TRUE(estimate_bpm(std::span(clicks).first(26496), test::kRate));
}

TEST(Tempo, FoldSnapAndRound) {
  struct Case {
    float best, answer;
  };
  const Case cases[] = {{62.0f, 124.0f},  {63.5f, 127.0f},  {190.0f, 95.0f},   {119.7f, 120.0f},
                        {119.6f, 119.6f}, {127.3f, 127.0f}, {127.36f, 127.4f}, {127.64f, 127.6f},
                        {34.0f, 136.0f},  {400.0f, 100.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(finish_bpm(c.best), c.answer) << c.best;
}

TEST(Tempo, ScoreFavoursTheMatchingLag) {
  // An autocorrelation with one peak at the lag of 120 BPM (fr = 86.13: lag 43.07).
  const float fr = 11025.0f * 0.0078125f;
  EXPECT_EQ(fr, 86.1328125f);
  std::vector<float> a(348, 0.0f);
  a[0] = 1.0f;
  a[43] = a[44] = 0.5f;
  EXPECT_GT(tempo_score(fr, a, 120.0f), tempo_score(fr, a, 100.0f));
  EXPECT_EQ(tempo_score(fr, std::vector<float>(348, 0.0f), 120.0f), 0.0f);
}

// The plain loop over one whole signal, bin by bin with a branch and every log.
std::vector<float> plain_onset_curve(const std::vector<float>& x) {
  std::vector<float> expected;
  RealFft fft(1024);
  std::vector<float> window(1024), previous(511, 0.0f);
  for (size_t j = 0; j < 1024; ++j)
    window[j] = 0.5f - 0.5f * std::cos(static_cast<float>(j) * 6.2831855f * (1.0f / 1024.0f));
  for (size_t s = 0; s + 1024 <= x.size(); s += 128) {
    for (size_t j = 0; j < 1024; ++j) fft.input()[j] = x[s + j] * window[j];
    const std::complex<float>* spectrum = fft.run();
    float sum = 0.0f;
    for (size_t k = 1; k <= 511; ++k) {
      const float re = spectrum[k].real(), im = spectrum[k].imag();
      const float level = std::log(1.0f + 100.0f * std::sqrt(re * re + im * im));
      const float rise = level - previous[k - 1];
      if (rise > 0.0f) sum += rise;
      previous[k - 1] = level;
    }
    expected.push_back(sum);
  }
  return expected;
}

// The onset curve built in pieces as the signal grows, four bins at a time and
// with the logs of falling bins left out, equals the plain loop, value for value.
// Noise makes every order of rise and fall from one frame to the next and the
// next; silence between sounds leaves bins that neither rise nor fall.
TEST(Tempo, OnsetCurveSameAsThePlainLoop) {
  std::vector<float> music = test::click_track(97, 12);
  const std::vector<float> chords = test::chord_progression({{57, 60, 64}, {53, 57, 60}}, 1.0f, 3);
  music.insert(music.end(), chords.begin(), chords.end());
  std::vector<float> noise(11025 * 4);
  uint32_t state = 12345;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  std::vector<float> gaps(11025, 0.0f);
  gaps.insert(gaps.end(), noise.begin(), noise.begin() + 5000);
  gaps.insert(gaps.end(), 8000, 0.0f);
  gaps.insert(gaps.end(), chords.begin(), chords.begin() + 20000);
  gaps.insert(gaps.end(), 3000, 0.0f);

  const struct {
    const char* name;
    const std::vector<float>& x;
  } cases[] = {
      {"clicks and chords", music}, {"white noise", noise}, {"sounds between silences", gaps}};
  for (const auto& c : cases) {
    const std::vector<float> expected = plain_onset_curve(c.x);
    OnsetCurve curve;
    for (size_t end : {size_t{100}, size_t{1024}, size_t{1151}, size_t{40000}, c.x.size()})
      onset_push(curve, std::span(c.x).first(std::min(end, c.x.size())));
    ASSERT_EQ(curve.flux.size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(curve.flux[i], expected[i]) << c.name << " " << i;
  }
}

}  // namespace
}  // namespace velmora

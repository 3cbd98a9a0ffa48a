#include "identify/features/tempo.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora

/*
 * Checks how an identification outcome is written into a track, and how a missing tempo or key is
 * filled in. The first test applies one outcome twice to the same track, so its second half builds
 * on the state the first half leaves. The tempo table starts from a fresh track for each row,
 * while the key checks after it share one.
 */
#include <gtest/gtest.h>

#include "identify/outcome.h"

namespace velmora {
namespace {

TEST(ApplyIdentification, ReplacesProposalAndKeepsWhatTheOutcomeLacks) {
  Track t;
  t.info.duration_secs = 180.0;
  t.fingerprint = "old";
  t.fingerprint_raw = std::vector<uint32_t>{1, 2};
  t.artwork = Artwork{{1, 2, 3}, "image/png"};
  t.info.artwork_source = "existing";
  t.recording_mbid = "rec";
  IdentifyOutcome o;
  o.proposed.title = "Nueva";
  o.sources = {"filename"};
  o.confidence = Confidence::low;
  o.duration_secs = 99.0;
  apply_identification(o, t);
  EXPECT_EQ(t.info.proposed.title, "Nueva");
  EXPECT_EQ(t.info.confidence, Confidence::low);
  EXPECT_EQ(t.info.duration_secs, 180.0);  // a known duration stays
  EXPECT_EQ(t.fingerprint, "old");
  EXPECT_EQ(t.info.artwork_source, "existing");
  EXPECT_FALSE(t.recording_mbid);  // an absent identifier clears the track's

  o.fingerprint = "new";
  o.fingerprint_raw = std::vector<uint32_t>{7};
  o.artwork = Artwork{{9}, "image/jpeg"};
  // The second pass sets the cleared flag and drops the duration, so that the new artwork has a
  // flag to reset and the outcome's 99.0 has a gap to fill.
  t.artwork_cleared = true;
  t.info.duration_secs.reset();
  apply_identification(o, t);
  EXPECT_EQ(t.fingerprint, "new");
  EXPECT_EQ(t.fingerprint_raw, std::vector<uint32_t>{7});
  EXPECT_EQ(t.info.artwork_source, "coverart");
  EXPECT_FALSE(t.artwork_cleared);
  EXPECT_EQ(t.artwork->mime, "image/jpeg");
  EXPECT_EQ(t.info.duration_secs, 99.0);
}

TEST(FillBpmKey, Table) {
  struct Case {
    const char* name;
    OptText proposed_bpm;
    OptText existing_bpm;
    std::optional<float> detected;
    OptText out;
  };
  // Blank text counts as no tempo. A proposal comes first, then the file's tag, then the detected
  // value rounded to a whole number: 127.5 and 127.6 both give 128, while 320 is dropped.
  const Case cases[] = {
      {"blank proposal, detected tempo", "  ", {}, 127.6f, "128"},
      {"detected tempo out of range", {}, {}, 320.0f, std::nullopt},
      {"half beat", {}, {}, 127.5f, "128"},
      {"tag wins over detection", {}, "100", 127.0f, "100"},
      {"a proposal stays", "90", "100", 127.0f, "90"},
      {"nothing known", " ", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Track t;
    t.info.proposed.bpm = c.proposed_bpm;
    t.info.existing.bpm = c.existing_bpm;
    std::optional<Features> f;
    if (c.detected) f = Features{c.detected, std::nullopt};
    fill_bpm_key(t, f);
    EXPECT_EQ(t.info.proposed.bpm, c.out) << c.name;
  }
  Track t;
  fill_bpm_key(t, Features{std::nullopt, "Am"});
  EXPECT_EQ(t.info.proposed.key, "Am");
  // A blank key counts as missing too, and the existing C wins over the detected Am.
  t.info.proposed.key = " ";
  t.info.existing.key = "C";
  fill_bpm_key(t, Features{std::nullopt, "Am"});
  EXPECT_EQ(t.info.proposed.key, "C");
}

}  // namespace
}  // namespace velmora

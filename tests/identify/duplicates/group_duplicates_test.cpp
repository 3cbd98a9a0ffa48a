/*
 * Checks how pairs of tracks are judged to be duplicates and how those pairs become groups. The
 * tests build small vectors of tracks, run group_duplicates on them in place and then read the
 * group and reason left on the tracks; the returned ids name the tracks whose marks changed. Pairs
 * can match by raw audio fingerprint, by file name or by artist and title, and the expected reason
 * text tells which rule won. Some tests call it twice on the same vector, so marks from the first
 * run are input to the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identify/duplicates/group_duplicates.h"

namespace velmora {
namespace {

using Ids = std::vector<std::string>;

// Sets nothing beyond the id and the file name, so a test adds just the field that the rule under
// test reads.
Track named(const std::string& id, const std::string& file_name) {
  Track t;
  t.info.id = id;
  t.info.file_name = file_name;
  return t;
}

// The file name comes from the id, so tracks with different ids do not also match by file name and
// hide the result of the song rule.
Track song(const std::string& id, OptText artist, OptText title, std::optional<double> secs) {
  Track t = named(id, id + ".mp3");
  t.info.proposed.artist = std::move(artist);
  t.info.proposed.title = std::move(title);
  t.info.duration_secs = secs;
  return t;
}

// Deterministic filler: the same seed gives the same items, and a smaller n gives a prefix of the
// longer run. The unsigned arithmetic wraps by definition.
std::vector<uint32_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint32_t> v(n);
  uint32_t x = seed;
  for (auto& item : v) {
    x = x * 1664525u + 1013904223u;
    item = x;
  }
  return v;
}

TEST(FingerprintSimilarity, OffsetsOverlapsAndLimits) {
  const auto a = pattern(100, 7);
  EXPECT_DOUBLE_EQ(fingerprint_similarity(a, a), 1.0);
  // Shifted by up to 12 items still matches.
  const std::vector<uint32_t> shifted(a.begin() + 12, a.end());
  // Dropping 12 of 100 items leaves an overlap of 88. Swapping the arguments needs an offset of
  // the opposite sign, so both directions of the search are covered.
  EXPECT_DOUBLE_EQ(fingerprint_similarity(a, shifted), 1.0);
  EXPECT_DOUBLE_EQ(fingerprint_similarity(shifted, a), 1.0);
  // Overlaps under 20 items never count.
  const auto short_a = pattern(19, 7);
  EXPECT_DOUBLE_EQ(fingerprint_similarity(short_a, short_a), 0.0);
  // Only the first 400 items of an overlap count.
  auto long_a = pattern(500, 3);
  auto long_b = long_a;
  // The inverted items differ in all 32 bits. Were they counted, the aligned score would be 400 /
  // 500 = 0.8 instead of 1.0.
  for (size_t k = 400; k < 500; ++k) long_b[k] = ~long_b[k];
  EXPECT_DOUBLE_EQ(fingerprint_similarity(long_a, long_b), 1.0);
}

TEST(GroupDuplicates, AudioAtExactlyTheThreshold) {
  // 20 items, so only the aligned offset qualifies: 96 differing bits of 640 give 0.85.
  std::vector<uint32_t> zeros(20, 0);
  std::vector<uint32_t> some(20, 0);
  for (size_t k = 0; k < 12; ++k) some[k] = 0xFFu;
  // Compared exactly, not nearly: the grouping below relies on a score equal to the threshold
  // being accepted, and a rounding step under 0.85 would turn the match down.
  ASSERT_EQ(fingerprint_similarity(zeros, some), 0.85);
  std::vector<Track> tracks = {named("a", "Uno.mp3"), named("b", "Dos.mp3")};
  tracks[0].fingerprint_raw = zeros;
  tracks[1].fingerprint_raw = some;
  group_duplicates(tracks);
  EXPECT_EQ(tracks[1].info.duplicate_reason, "Mismo audio con otro nombre");
  // 97 differing bits of 640 give about 0.848. The tracks still carry the marks of the first run,
  // so the second run must also clear them.
  some[12] = 1;  // one bit more: below the threshold
  tracks[1].fingerprint_raw = some;
  group_duplicates(tracks);
  EXPECT_FALSE(tracks[1].info.duplicate_group);
}

TEST(GroupDuplicates, FileNameRule) {
  // The first pair differs in accent, case and extension. In the last pair just the final
  // extension is dropped and the inner dot reads as a space.
  std::vector<Track> tracks = {named("a", "Canción Azul.mp3"),
                               named("b", "cancion azul.FLAC"),
                               named("c", ".mp3"),
                               named("d", ".MP3"),
                               named("e", "Tema.final.mp3"),
                               named("f", "tema final")};
  group_duplicates(tracks);
  EXPECT_EQ(tracks[0].info.duplicate_group, "dup-a");
  EXPECT_EQ(tracks[1].info.duplicate_group, "dup-a");
  EXPECT_EQ(tracks[1].info.duplicate_reason, "Mismo nombre de archivo");
  EXPECT_FALSE(tracks[2].info.duplicate_group);  // empty stem takes no part
  EXPECT_FALSE(tracks[3].info.duplicate_group);
  EXPECT_EQ(tracks[4].info.duplicate_group, "dup-e");  // "tema final" both
  EXPECT_EQ(tracks[5].info.duplicate_group, "dup-e");
}

TEST(GroupDuplicates, SongRuleReasonsFollowTheirPairs) {
  // A and C are 1 second apart, A and B 60 seconds. All three share one group, but the reason
  // belongs to a pair: C takes the one from its pair with A, while A, which is in both pairs,
  // keeps the one it shares with B.
  std::vector<Track> tracks = {song("A", "Banda", "Noite", 180.0),
                               song("B", "banda", "NOITE", 240.0),
                               song("C", "Banda", "Noite!", 181.0)};
  group_duplicates(tracks);
  for (const Track& t : tracks) EXPECT_EQ(t.info.duplicate_group, "dup-A");
  EXPECT_EQ(tracks[0].info.duplicate_reason, "Otra versión de la misma canción");
  EXPECT_EQ(tracks[1].info.duplicate_reason, "Otra versión de la misma canción");
  EXPECT_EQ(tracks[2].info.duplicate_reason, "Misma canción repetida");

  struct Case {
    std::optional<double> a;
    std::optional<double> b;
    const char* reason;
  };
  // A difference of exactly 10 seconds still counts as the same recording, 10.5 does not, and an
  // unknown duration cannot make it another version.
  const Case cases[] = {{200.0, 210.0, "Misma canción repetida"},
                        {200.0, 210.5, "Otra versión de la misma canción"},
                        {200.0, std::nullopt, "Misma canción repetida"}};
  for (const Case& c : cases) {
    std::vector<Track> pair = {song("x", "Banda", "Noite", c.a), song("y", "Banda", "Noite", c.b)};
    group_duplicates(pair);
    EXPECT_EQ(pair[1].info.duplicate_reason, c.reason);
  }
}

TEST(GroupDuplicates, EmptyPartsOfTheSongKey) {
  // An artist that is present but empty still forms a key as long as the title has text. A key
  // with both parts empty once punctuation is gone matches nothing, and neither does a missing
  // artist.
  std::vector<Track> intro = {song("x", "", "Intro", {}), song("y", "", "Intro", {})};
  group_duplicates(intro);
  EXPECT_EQ(intro[1].info.duplicate_group, "dup-x");
  std::vector<Track> blank = {song("x", "!", "", {}), song("y", "", "?", {})};
  group_duplicates(blank);
  EXPECT_FALSE(blank[1].info.duplicate_group);
  std::vector<Track> missing = {song("x", {}, "Intro", {}), song("y", {}, "Intro", {})};
  group_duplicates(missing);
  EXPECT_FALSE(missing[1].info.duplicate_group);
}

TEST(GroupDuplicates, AudioBeatsFileNameAndChainsGroups) {
  std::vector<Track> tracks = {named("1", "Tema.mp3"), named("2", "tema.flac"),
                               named("3", "Otro.mp3")};
  // Tracks 1 and 3 share audio, 1 and 2 share a file name, and 2 and 3 share neither, so they meet
  // in one group through track 1. Track 1 matches under both rules and must report the audio one.
  tracks[0].fingerprint_raw = pattern(50, 1);
  tracks[2].fingerprint_raw = pattern(50, 1);
  tracks[1].fingerprint_raw = pattern(50, 99);
  const Ids changed = group_duplicates(tracks);
  EXPECT_EQ(changed, (Ids{"1", "2", "3"}));
  for (const Track& t : tracks) EXPECT_EQ(t.info.duplicate_group, "dup-1");
  EXPECT_EQ(tracks[0].info.duplicate_reason, "Mismo audio con otro nombre");
  EXPECT_EQ(tracks[1].info.duplicate_reason, "Mismo nombre de archivo");
  EXPECT_EQ(tracks[2].info.duplicate_reason, "Mismo audio con otro nombre");
  // A rerun with nothing changed reports nothing.
  EXPECT_TRUE(group_duplicates(tracks).empty());
}

TEST(GroupDuplicates, StaleMarksAreRemovedAndReported) {
  std::vector<Track> tracks = {named("solo", "Uno.mp3"), named("other", "Dos.mp3")};
  // These marks are planted by hand and no rule supports them, as the two tracks have nothing in
  // common. Removing a mark counts as a change, so the id is returned.
  tracks[0].info.duplicate_group = "dup-x";
  tracks[0].info.duplicate_reason = "Mismo nombre de archivo";
  EXPECT_EQ(group_duplicates(tracks), Ids{"solo"});
  EXPECT_FALSE(tracks[0].info.duplicate_group);
  EXPECT_FALSE(tracks[0].info.duplicate_reason);
  std::vector<Track> none;
  EXPECT_TRUE(group_duplicates(none).empty());
}

}  // namespace
}  // namespace velmora

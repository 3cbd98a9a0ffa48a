/*
 * Checks how a candidate recording is measured against a reading of the file, and how the
 * measurements rank it. candidate_agreement turns recording, reading and comparison into
 * similarities, a duration gap and flags for differing numbers and added words. candidate_rank_key
 * condenses such an agreement into a key, and ranks_above orders two keys. The ranking tests set
 * the agreement by hand, so they don't depend on how it was measured. The last test covers the
 * separate check of the file's tags against a recording.
 */
#include <gtest/gtest.h>

#include "identify/scoring/candidate_rank.h"

namespace velmora {
namespace {

// The length is in milliseconds, while the file's duration is passed to candidate_agreement in
// seconds. Left out, it makes the duration unknown.
Recording recording(const std::string& title, const std::string& artist,
                    std::optional<uint64_t> length_ms = {}) {
  Recording r;
  r.id = "rec";
  r.title = title;
  r.length = length_ms;
  ArtistCredit credit;
  credit.name = artist;
  credit.artist.name = artist;
  r.artist_credit = {credit};
  return r;
}

SourceReading reading(OptText artist, OptText title, OptText version = {}) {
  SourceReading g;
  g.artist = std::move(artist);
  g.title = std::move(title);
  g.version = std::move(version);
  g.source = "filename";
  return g;
}

TEST(CandidateAgreement, MeasuresTitleArtistDurationAndVersion) {
  SourceComparison cmp;
  cmp.parse.cleaned = "Banda Sol Noite Clara Remix";
  // The recording lasts 200.5 s and the file 203.0 s, which gives the difference of 2.5. The
  // reading's title loses "- Remix" before the comparison and then equals the recording's, but the
  // loss is recorded: the file names a version and the recording doesn't.
  const auto a = candidate_agreement(recording("Noite Clara", "Banda Sol", 200500),
                                     reading("Banda Sol", "Noite Clara - Remix", "Remix"), cmp,
                                     203.0, false, 0.0);
  EXPECT_DOUBLE_EQ(a.title_similarity, 1.0);  // through the title core
  EXPECT_DOUBLE_EQ(a.artist_similarity, 1.0);
  EXPECT_TRUE(a.duration_known);
  EXPECT_DOUBLE_EQ(a.duration_diff, 2.5);
  EXPECT_TRUE(a.version_missing);
  EXPECT_FALSE(a.acoustid_backed);

  // Without an artist in the reading: 0.9 when the credit is inside the cleaned name.
  const auto inside =
      candidate_agreement(recording("Noite Clara (Remix)", "Banda Sol"),
                          reading(std::nullopt, std::nullopt), cmp, std::nullopt, true, 0.7);
  EXPECT_DOUBLE_EQ(inside.artist_similarity, 0.9);
  // The file's duration and the recording's length are both absent here.
  EXPECT_FALSE(inside.duration_known);
  EXPECT_FALSE(inside.version_missing);  // the recording names a version itself
  EXPECT_TRUE(inside.acoustid_backed);
  EXPECT_DOUBLE_EQ(inside.acoustid_score, 0.7);
  // The cleaned name contains "Banda" but not "Outra Banda", so the credit is not found in it and
  // the similarity drops to 0.3.
  const auto outside = candidate_agreement(recording("Noite", "Outra Banda"),
                                           reading(std::nullopt, "Noite"), cmp, 1.0, false, 0);
  EXPECT_DOUBLE_EQ(outside.artist_similarity, 0.3);

  // Featured artists of the reading count with the credit that names them.
  SourceReading feat = reading("Ana", "Tema");
  // The guest sits in its own field of the reading but inside the credit's text, so comparing
  // "Ana" alone with the whole credit would fall short of 1.0.
  feat.featured = "Rui";
  const auto f = candidate_agreement(recording("Tema", "Ana feat. Rui"), feat, SourceComparison{},
                                     std::nullopt, false, 0);
  EXPECT_DOUBLE_EQ(f.artist_similarity, 1.0);
  EXPECT_FALSE(f.artist_numbers_differ);
}

TEST(CandidateAgreement, NumbersOfTheTexts) {
  SourceComparison cmp;
  // Both names carry the number 1 here, padded as 01. The rows without title and artist are
  // checked against this text.
  cmp.parse.cleaned = "Grupo 01 Canción 01";
  struct Case {
    const char* name;
    Recording recording;
    SourceReading reading;
    bool title_differ;
    bool artist_differ;
  };
  // The numbers of this reading's artists are 1 and 5, the 5 coming from the featured field.
  SourceReading featured = reading("Grupo 1", "Tema");
  featured.featured = "MC 5";
  // Numbers are compared by value, so 01 agrees with 1. They differ when neither side holds all
  // the numbers of the other. With the version cut from the reading's title, "Tema 1" leaves 1,
  // which "Tema 1 (3 Mix)" holds; the whole titles, with 1 and 2 against 1 and 3, would differ.
  // "Tema 3" matches neither the whole title nor its core.
  const Case cases[] = {
      {"both differ", recording("Canción 10", "Grupo 10"), reading("Grupo 01", "Canción 01"), true,
       true},
      {"same numbers", recording("Canción 1", "Grupo 1"), reading("Grupo 01", "Canción 01"), false,
       false},
      // Without a title or an artist the reading stands for the whole cleaned name.
      {"cleaned name", recording("Canción 10", "Grupo 10"), reading(std::nullopt, std::nullopt),
       true, true},
      {"cleaned name holds them", recording("Canción 1", "Grupo 1"),
       reading(std::nullopt, std::nullopt), false, false},
      // The version's own numbers are left out with the version.
      {"through the title core", recording("Tema 1 (3 Mix)", "Ana"),
       reading("Ana", "Tema 1 (2 Remix)", "2 Remix"), false, false},
      {"core and title differ", recording("Tema 3", "Ana"),
       reading("Ana", "Tema 1 (2 Remix)", "2 Remix"), true, false},
      {"with its featured artist", recording("Tema", "Grupo 1 feat. MC 5"), featured, false, false},
      {"featured artist differs", recording("Tema", "Grupo 2 feat. MC 5"), featured, false, true},
  };
  for (const Case& c : cases) {
    // The duration is left unknown and no fingerprint backs the row, as neither matters to the two
    // flags.
    const auto a = candidate_agreement(c.recording, c.reading, cmp, std::nullopt, false, 0);
    EXPECT_EQ(a.title_numbers_differ, c.title_differ) << c.name;
    EXPECT_EQ(a.artist_numbers_differ, c.artist_differ) << c.name;
  }
}

TEST(CandidateAgreement, WordsTheRecordingAdds) {
  SourceComparison cmp;
  // Most rows have both a title and an artist. In the row without an artist, this text doesn't
  // hold "Otra Banda", and still no added words are reported.
  cmp.parse.cleaned = "Los Vientos Camino Viejo";
  struct Case {
    const char* name;
    Recording recording;
    SourceReading reading;
    bool title_adds;
    bool artist_adds;
    const char* featured = nullptr;  // of the reading
  };
  // The reading shared by the rows that vary just the recording or the guest.
  const SourceReading plain = reading("Los Vientos", "Camino Viejo");
  // The check runs one way: words that the recording has and the file lacks are flagged, but not
  // the reverse. Joining words such as "y", "e" and "&" and a leading "The" are ignored. Guests
  // count when both sides name some, so "feat. Sicrano" is flagged against Beltrano, while a guest
  // named on one side passes. The rows with commas guard against one band being split differently
  // on the two sides; Luna against Lua shows that a truly different word is still caught there.
  const Case cases[] = {
      {"the same texts", recording("Camino Viejo", "Los Vientos"), plain, false, false},
      {"a longer band and title", recording("Camino Viejo (en vivo)", "Los Vientos del Sur"), plain,
       true, true},
      {"words of the file left out", recording("Camino", "Vientos"),
       reading("Los Vientos del Sur", "Camino Viejo"), false, false},
      // The whole title holds the version that its core leaves out.
      {"the version of the whole title", recording("Camino Viejo (Remix)", "Los Vientos"),
       reading("Los Vientos", "Camino Viejo (Remix)", "Remix"), false, false},
      {"a version the file lacks", recording("Camino Viejo (Remix)", "Los Vientos"), plain, true,
       false},
      // Numbers are left to numbers_differ.
      {"numbers", recording("Camino Viejo 2", "Los Vientos 3"),
       reading("Los Vientos", "Camino Viejo 1"), false, false},
      {"a part in roman numerals", recording("Camino Viejo, Pt. IV", "Los Vientos"),
       reading("Los Vientos", "Camino Viejo, Pt. 4"), false, false},
      {"a roman numeral that is a word", recording("Camino Viejo IV", "Los Vientos"),
       reading("Los Vientos", "Camino Viejo 4"), true, false},
      {"joining words and a leading article",
       recording("The Camino y Viejo", "Los Vientos e Sol & Lua"),
       reading("Vientos, Sol, Lua", "Camino Viejo"), false, false},
      {"an article inside", recording("Camino the Viejo", "Los Vientos"), plain, true, false},
      // Without an artist in the reading the artist's words are not checked.
      {"no artist in the reading", recording("Camino Viejo", "Otra Banda"),
       reading(std::nullopt, "Camino Viejo"), false, false},
      {"guests differ", recording("Camino Viejo", "Los Vientos feat. Sicrano"), plain, false, true,
       "Beltrano"},
      {"the same guest", recording("Camino Viejo", "Los Vientos ft. The Beltrano"), plain, false,
       false, "Beltrano"},
      {"a guest in the credit only", recording("Camino Viejo", "Los Vientos & Sicrano"), plain,
       false, false},
      {"a guest in the file only", recording("Camino Viejo", "Los Vientos"), plain, false, false,
       "Beltrano"},
      {"one more guest", recording("Camino Viejo", "Los Vientos feat. Beltrano & Sicrano"), plain,
       false, true, "Beltrano"},
      // strip_featuring cuts these two spellings of one band at different places.
      {"a comma more in the band's name", recording("Camino Viejo", "Vientos, Sol & Lua"),
       reading("Vientos Sol & Lua", "Camino Viejo"), false, false},
      {"a comma less in the band's name", recording("Camino Viejo", "Vientos Sol & Lua"),
       reading("Vientos, Sol & Lua", "Camino Viejo"), false, false},
      {"a guest moved into the band's name", recording("Camino Viejo", "Vientos Sol & Luna"),
       reading("Vientos, Sol & Lua", "Camino Viejo"), false, true},
  };
  // The row is copied because the table is const and the guest still has to be put into its
  // reading.
  for (Case c : cases) {
    if (c.featured) c.reading.featured = c.featured;
    const auto a = candidate_agreement(c.recording, c.reading, cmp, std::nullopt, false, 0);
    EXPECT_EQ(a.title_adds_words, c.title_adds) << c.name;
    EXPECT_EQ(a.artist_adds_words, c.artist_adds) << c.name;
  }
}

ScoredCandidate scored(Recording r, SourceReading g, CandidateAgreement a) {
  return ScoredCandidate{std::move(r), a, std::move(g)};
}

TEST(CandidateRankKey, PointsBonusesAndPenalty) {
  CandidateAgreement a;
  a.title_similarity = 1.0;
  a.artist_similarity = 1.0;
  a.duration_known = true;
  a.duration_diff = 3.0;
  // The expected points show the weights. Full title and artist similarity are worth 1.0 together,
  // which is 50 points. A gap of 3 s adds 0.15, one of 7 s adds 0.10, and one of 31 s takes away
  // 0.20, giving 40. An unknown duration neither adds nor takes.
  EXPECT_EQ(candidate_rank_key(scored(recording("Tema", "Ana"), reading("Ana", "Tema"), a)).points,
            57);  // (0.15 + 0.45 + 0.55) × 50 is just under 57.5 in doubles
  a.duration_diff = 7.0;
  EXPECT_EQ(candidate_rank_key(scored(recording("Tema", "Ana"), reading("Ana", "Tema"), a)).points,
            55);
  a.duration_diff = 31.0;
  EXPECT_EQ(candidate_rank_key(scored(recording("Tema", "Ana"), reading("Ana", "Tema"), a)).points,
            40);
  // Without a duration the base is 1.0, so the penalty leaves 0.85 × 50 = 42.5, rounded to 43.
  a.duration_known = false;
  // A remix offered for a file that looks like the original loses 0.15.
  EXPECT_EQ(candidate_rank_key(scored(recording("Tema (Remix)", "Ana"), reading("Ana", "Tema"), a))
                .points,
            43);
  // The file names a remix itself, so the same recording keeps its full 50 points.
  EXPECT_EQ(candidate_rank_key(
                scored(recording("Tema (Remix)", "Ana"), reading("Ana", "Tema", "Remix"), a))
                .points,
            50);
}

TEST(CandidateRankKey, TiesGoToLengthThenYearThenReleases) {
  // The fields are points, whether a length is known, the year and the number of releases. Each
  // pair below differs so that an earlier field must outweigh a later one: a wins over b by its
  // length although b is older and has more releases.
  RankKey a{40, true, 2001, 1};
  RankKey b{40, false, 1990, 9};
  EXPECT_TRUE(ranks_above(a, b));
  EXPECT_FALSE(ranks_above(b, a));
  RankKey c{40, true, 1999, 0};
  // The earlier year wins despite having no releases against one.
  EXPECT_TRUE(ranks_above(c, a));
  RankKey d{40, true, 1999, 3};
  EXPECT_TRUE(ranks_above(d, c));
  // A key doesn't rank above itself, as a strict ordering for sorting requires.
  EXPECT_FALSE(ranks_above(d, d));
  // One more point outweighs a missing length, the latest year and no releases.
  EXPECT_TRUE(ranks_above(RankKey{41, false, 9999, 0}, d));

  Recording dated = recording("Tema", "Ana");
  Release rel;
  rel.id = "r";
  rel.title = "Album";
  rel.date = "1987-05-01";
  // The same release is listed twice, and the count below is 2, so entries are counted as they
  // stand.
  dated.releases = std::vector<Release>{rel, rel};
  const RankKey key = candidate_rank_key(scored(dated, reading("Ana", "Tema"), {}));
  EXPECT_EQ(key.year, 1987u);
  EXPECT_EQ(key.release_count, 2u);
  EXPECT_FALSE(key.has_length);
  // A recording without a date gets 9999, which places it behind dated ones when points and length
  // tie.
  EXPECT_EQ(candidate_rank_key(scored(recording("Tema", "Ana"), reading("Ana", "Tema"), {})).year,
            9999u);
}

TEST(TagFieldsAgree, OnlyWithUsableTags) {
  SourceComparison cmp;
  // A fresh comparison doesn't have usable tags, so there is nothing to agree or disagree with.
  EXPECT_EQ(tag_fields_agree(recording("Tema", "Ana"), cmp), TagsAgreement::not_applicable);
  cmp.tags.state = TagsState::usable;
  SourceReading tags = reading("Ana", "Tema (Remix)", "Remix");
  // The helper labels its readings "filename", so this one is relabelled to stand for the file's
  // tags.
  tags.source = "tags";
  cmp.readings = {tags};
  // The tags' title carries the version and the recording's doesn't, yet they agree, as the title
  // is compared without its version too.
  EXPECT_EQ(tag_fields_agree(recording("Tema", "Ana"), cmp), TagsAgreement::agree);
  EXPECT_EQ(tag_fields_agree(recording("Tema", "Zeca Pagodinho"), cmp), TagsAgreement::disagree);
  // A tag reading without an artist can't be judged, so the result is not_applicable and not a
  // disagreement.
  cmp.readings[0].artist.reset();
  EXPECT_EQ(tag_fields_agree(recording("Tema", "Ana"), cmp), TagsAgreement::not_applicable);
}

}  // namespace
}  // namespace velmora

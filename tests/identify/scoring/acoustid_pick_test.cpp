/*
 * Checks which recording is picked from AcoustID results, and how its artist credit is turned into
 * text. The pick weighs fingerprint scores against what the file's readings say, so both are built
 * by small helpers and passed in together. Without readings the order of the recordings decides.
 */
#include <gtest/gtest.h>

#include "identify/scoring/acoustid_pick.h"

namespace velmora {
namespace {

AidRecording recording(const std::string& id, OptText title, std::vector<AidArtist> artists = {}) {
  AidRecording r;
  r.id = id;
  r.title = std::move(title);
  // An empty list leaves artists unset, which is how the tests below get a recording without any
  // credit.
  if (!artists.empty()) r.artists = std::move(artists);
  return r;
}

AidResult result(double score, std::vector<AidRecording> recordings) {
  return AidResult{score, std::move(recordings)};
}

SourceReading reading(OptText artist, OptText title) {
  SourceReading r;
  r.artist = std::move(artist);
  r.title = std::move(title);
  r.source = "filename";
  return r;
}

TEST(PickAcoustIdRecording, ConsidersResultsCloseToTheBest) {
  const std::vector<SourceReading> readings = {reading("Banda Sol", "Noite Clara")};
  // The second result is 0.02 behind the best, near enough for its matching title and artist to
  // win. In the far case it is 0.06 behind, and the better score wins although its title doesn't
  // match.
  const auto near = pick_acoustid_recording(
      {result(0.95, {recording("r1", "Outra Coisa")}),
       result(0.93, {recording("r2", "Noite Clara", {{"Banda Sol", std::nullopt}})})},
      readings);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->recording_id, "r2");
  EXPECT_EQ(near->score, 0.93);
  EXPECT_EQ(near->artist, "Banda Sol");

  const auto far = pick_acoustid_recording(
      {result(0.95, {recording("r1", "Outra Coisa")}),
       result(0.89, {recording("r2", "Noite Clara", {{"Banda Sol", std::nullopt}})})},
      readings);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->recording_id, "r1");
}

TEST(PickAcoustIdRecording, WithoutReadingsTheFirstTitledRecordingWins) {
  // The first recording is passed over because it has no title, so "a" wins by its place in the
  // list.
  const auto pick = pick_acoustid_recording(
      {result(0.9,
              {recording("untitled", std::nullopt), recording("a", "Uno"), recording("b", "Dos")})},
      {});
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->recording_id, "a");
  EXPECT_FALSE(pick_acoustid_recording({}, {}));
  EXPECT_FALSE(pick_acoustid_recording({result(0.9, {})}, {}));
  // Here the recordings are left unset, not set to an empty list as in the line above.
  AidResult bare;
  bare.score = 0.9;
  EXPECT_FALSE(pick_acoustid_recording({bare}, {}));
}

TEST(AidArtistText, JoinsNamesAndPhrasesTrimmed) {
  EXPECT_EQ(aid_artist_text(recording("r", "t", {{"Ana", " feat. "}, {"Rui", " "}})),
            "Ana feat. Rui");
  // A blank name gives no text at all, the same as a missing credit.
  EXPECT_FALSE(aid_artist_text(recording("r", "t", {{" ", std::nullopt}})));
  EXPECT_FALSE(aid_artist_text(recording("r", "t")));
}

}  // namespace
}  // namespace velmora

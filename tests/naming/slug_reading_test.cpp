/*
 * Exercises the reading of hyphenated slugs, from whole names down to the helpers that collect
 * DJ/MC credits and turn them into artist and featured names. read_slug returns a list of scored
 * readings plus fields on the parse itself, such as title, version, collaborator and the ambiguous
 * flag, so the tests look at both. Where a list goes through expect_readings, an added, dropped or
 * reordered reading fails the test. The last two tests call dj_mc_credits and credits_to_artist
 * directly to pin down where a run of credits ends and who becomes the artist.
 */
#include <gtest/gtest.h>

#include "naming/slug_reading.h"
#include "reading_expect.h"

namespace velmora {
namespace {

using test::expect_readings;

// Explanations are compared character for character, so new wording in the reader has to be
// repeated here.
constexpr const char* kNoMarker = "Sin DJ/MC ni separador: no se sabe quién es el artista";
constexpr const char* kFirstWord = "La primera palabra como artista";
constexpr const char* kWhole = "Todo el nombre como título";

TEST(ReadSlug, CreditsFirst) {
  const FileNameParse r = read_slug("mc-fulano-e-mc-beltrano-cancao-nova");
  expect_readings(r,
                  {{"Empieza por DJ/MC: créditos delante del título",
                    "MC Fulano",
                    "Cancao Nova",
                    "MC Beltrano",
                    {},
                    {},
                    0.75f}},
                  "credits first");
  EXPECT_FALSE(r.ambiguous);
  EXPECT_FALSE(r.order_clear);
  EXPECT_EQ(r.featured, "MC Beltrano");
}

TEST(ReadSlug, TitleFirst) {
  // The same words give two readings: at 0.7 the marked name is the artist, while at 0.3 the first
  // word is, "MC Fulano" moves to featured and "MC Beltrano" drops out.
  expect_readings(read_slug("cancao-nova-mc-fulano-part-mc-beltrano"),
                  {{"Título delante y DJ/MC detrás (habitual en funk)",
                    "MC Fulano",
                    "Cancao Nova",
                    "MC Beltrano",
                    {},
                    {},
                    0.7f},
                   {kFirstWord, "Cancao", "Nova", "MC Fulano", {}, {}, 0.3f}},
                  "title first");
  // "brega funk" after the credit ends up in neither the title nor the artist, and it does not
  // count as a version.
  const FileNameParse tail = read_slug("cancao-nova-mc-fulano-brega-funk");
  EXPECT_EQ(tail.version, std::nullopt);
  EXPECT_EQ(tail.title, "Cancao Nova");
  EXPECT_EQ(tail.artist, "MC Fulano");
  // Words after the credits name a collaborator.
  const FileNameParse after = read_slug("cancao-mc-fulano-participacao-especial-beltrano");
  EXPECT_EQ(after.artist, "MC Fulano");
  EXPECT_EQ(after.title, "Cancao");
}

TEST(ReadSlug, TailVersionsAndRemixer) {
  const FileNameParse funk = read_slug("cancao-nova-funk-remix");
  EXPECT_EQ(funk.version, "Funk Remix");
  // The version comes from the slug as a whole, so each reading carries it and repeats it at the
  // end of its title, whichever words it takes as the artist.
  for (const NameReading& r : funk.readings) {
    EXPECT_EQ(r.version, "Funk Remix");
    EXPECT_TRUE(r.title->ends_with(" (Funk Remix)")) << *r.title;
  }
  EXPECT_EQ(read_slug("cancao-extended").version, "Extended Mix");
  // The name after "by" ends at "Silva": "teste" and "bonus" reach neither the remixer, the
  // version nor the title.
  const FileNameParse by = read_slug("cancao-remix-by-dj-fulano-silva-teste-bonus");
  EXPECT_EQ(by.remixer, "DJ Fulano Silva");
  EXPECT_EQ(by.version, "Remix");
  EXPECT_EQ(by.title, "Cancao (Remix)");
  for (const NameReading& r : by.readings) EXPECT_EQ(r.remixer, "DJ Fulano Silva");
  // Taken words go back when fewer than two would be left.
  EXPECT_EQ(read_slug("cancao-funk").title, "Cancao Funk");
  // "bh" and "rj" are taken off but never named in the version.
  EXPECT_EQ(read_slug("cancao-nova-bh-remix").version, "Remix");
}

TEST(ReadSlug, Collaborations) {
  const FileNameParse collab = read_slug("fulano-x-beltrano-cancao");
  expect_readings(
      collab,
      {{"Colaboración «A x B» al principio", "Fulano x Beltrano", "Cancao", {}, {}, {}, 0.65f},
       {kWhole, {}, "Fulano x Beltrano Cancao", {}, {}, {}, 0.35f}},
      "collaboration");
  // No word follows the second name to serve as a title, so the slug is cut at the "x": "Fulano"
  // becomes the title, and "Beltrano" is kept on the parse rather than as the featured name of the
  // reading.
  const FileNameParse cut = read_slug("fulano-x-beltrano");
  expect_readings(cut, {{kNoMarker, {}, "Fulano", {}, {}, {}, 0.55f}}, "x cut");
  EXPECT_EQ(cut.collaborator, "Beltrano");
  // The flag does not follow from the number of readings: the single one at 0.55 is ambiguous
  // here, while the single one at 0.75 in CreditsFirst is not.
  EXPECT_TRUE(cut.ambiguous);
  const FileNameParse bare = read_slug("fulano-x");
  expect_readings(bare, {{kNoMarker, {}, "Fulano", {}, {}, {}, 0.55f}}, "bare x");
  EXPECT_EQ(bare.collaborator, std::nullopt);
  // The stage-name shapes apply to what the "x" cut leaves.
  const FileNameParse stage = read_slug("lil-fulano-cancao-x-beltrano-ciclano");
  EXPECT_EQ(stage.collaborator, "Beltrano Ciclano");
  EXPECT_EQ(stage.artist, "Lil Fulano");
}

TEST(ReadSlug, StageNamesAndGuesses) {
  expect_readings(read_slug("3-fulano-cancao"),
                  {{"Empieza por un nombre artístico típico (número o Lil)",
                    "3 Fulano",
                    "Cancao",
                    {},
                    {},
                    {},
                    0.6f},
                   {kWhole, {}, "3 Fulano Cancao", {}, {}, {}, 0.4f}},
                  "stage name");
  const FileNameParse guesses = read_slug("cancao-nova-de-verao");
  // Scores rank the readings and need not add up to 1; these come to 1.5. Each part is cased as a
  // phrase of its own, so "de" stays small inside "Nova de Verao" but is capital at the start of
  // "De Verao" and at the end of "Cancao Nova De".
  expect_readings(
      guesses,
      {{kNoMarker, {}, "Cancao Nova de Verao", {}, {}, {}, 0.55f},
       {kFirstWord, "Cancao", "Nova de Verao", {}, {}, {}, 0.45f},
       {"Las dos primeras palabras como artista", "Cancao Nova", "De Verao", {}, {}, {}, 0.3f},
       {"La última palabra como artista", "Verao", "Cancao Nova De", {}, {}, {}, 0.2f}},
      "guesses");
  EXPECT_TRUE(guesses.ambiguous);
  // A leading "a" is no plausible artist, so only the reading with the whole name as title is
  // left.
  expect_readings(read_slug("a-cancao-nova"), {{kNoMarker, {}, "A Cancao Nova", {}, {}, {}, 0.55f}},
                  "function word first");
  // "clipe", "oficial" and "lyrics" are dropped before the guesses are made. Two words remain, and
  // they give two readings instead of the four seen above.
  expect_readings(read_slug("clipe-oficial-cancao-nova-lyrics"),
                  {{kNoMarker, {}, "Cancao Nova", {}, {}, {}, 0.55f},
                   {kFirstWord, "Cancao", "Nova", {}, {}, {}, 0.45f}},
                  "leftovers");
  // Even with every word dropped there is still one reading, with neither artist nor title.
  expect_readings(read_slug("lyrics-visualizer"), {{kNoMarker, {}, {}, {}, {}, {}, 0.55f}},
                  "empty after leftovers");
}

TEST(DjMcCredits, Runs) {
  using Words = std::vector<std::string>;
  // Writes a featured credit with a trailing "*", so names and marks are compared in one list.
  const auto names = [](const std::vector<Credit>& credits) {
    std::vector<std::string> out;
    for (const Credit& c : credits) out.push_back(c.name + (c.featured ? "*" : ""));
    return out;
  };
  const Words particle = {"mc", "fulano", "da", "silva", "cancao"};
  // At the start a particle pair is not taken when a title word follows it.
  auto [start_credits, start_end] = dj_mc_credits(particle, 0, true);
  EXPECT_EQ(names(start_credits), (Words{"MC Fulano"}));
  EXPECT_EQ(start_end, 2u);
  // Without the start-of-name flag the particle pair joins the name, and "cancao" becomes a credit
  // too. The end index is one past the last word used: 5 here, the whole input, against 2 above.
  auto [after_credits, after_end] = dj_mc_credits(particle, 0, false);
  EXPECT_EQ(names(after_credits), (Words{"MC Fulano da Silva", "Cancao"}));
  EXPECT_EQ(after_end, 5u);
  // A trailing "dj" joins a name that did not start with a marker.
  const Words trailing_dj = {"mc", "fulano", "e", "beltrano", "dj"};
  EXPECT_EQ(names(dj_mc_credits(trailing_dj, 0, false).first), (Words{"MC Fulano", "Beltrano DJ"}));
  const Words glued = {"djfulano", "feat", "mc", "beltrano", "cancao"};
  EXPECT_EQ(names(dj_mc_credits(glued, 0, true).first), (Words{"Djfulano", "MC Beltrano*"}));
  // After the title, a plain word opens a credit only when few plain words lie before the next
  // marker; a marker at the very end does not count.
  const Words lookahead = {"mc", "fulano", "e", "meu", "amor", "dj"};
  EXPECT_EQ(names(dj_mc_credits(lookahead, 0, false).first), (Words{"MC Fulano"}));
}

TEST(CreditsToArtist, FirstUnmarkedCredit) {
  using R = std::pair<OptText, OptText>;
  EXPECT_EQ(credits_to_artist({}), (R{std::nullopt, std::nullopt}));
  // The artist is the first credit not marked as featured, even when it is not the first in the
  // list; the others keep their order, giving "A, C".
  EXPECT_EQ(credits_to_artist({{"A", true}, {"B", false}, {"C", true}}), (R{"B", "A, C"}));
  // When all credits are marked, the first one still becomes the artist, so a non-empty list does
  // not go without one.
  EXPECT_EQ(credits_to_artist({{"A", true}, {"B", true}}), (R{"A", "B"}));
}

}  // namespace
}  // namespace velmora

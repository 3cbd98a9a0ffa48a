/*
 * Checks the helpers that turn pieces of a name into fields. Splitting comes first: guests,
 * versions and dash parts are cut out of the text, with care for which bracket belongs to what.
 * assemble_reading then joins these steps into one record with artist, title, guests and version,
 * and make_reading copies such a record into a scored reading. The remaining tests cover the word,
 * dash and score helpers on their own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "naming/name_reading.h"

namespace velmora {
namespace {

// Scores outside 0 to 1 are brought to the nearer end and not refused, so callers may add bonuses
// and penalties freely. A value inside the range passes unchanged.
TEST(NameReadingHelpers, MakeReadingClampsTheScore) {
  FileNameParse record;
  record.artist = "Fulano";
  EXPECT_EQ(make_reading(record, "x", -0.3f).score, 0.0f);
  EXPECT_EQ(make_reading(record, "x", 1.4f).score, 1.0f);
  const NameReading r = make_reading(record, "x", 0.55f);
  EXPECT_EQ(r.score, 0.55f);
  EXPECT_EQ(r.artist, "Fulano");
  EXPECT_EQ(r.explanation, "x");
}

TEST(NameReadingHelpers, SplitTrailingFeaturing) {
  using R = std::pair<std::string, OptText>;
  // The result is a pair of the remaining text and the guest. Brackets around the clause go with
  // it, and runs of spaces in the text become one even when there is no guest.
  EXPECT_EQ(split_trailing_featuring("Canção feat. Fulano"), (R{"Canção", "Fulano"}));
  EXPECT_EQ(split_trailing_featuring("  Canção   Nova "), (R{"Canção Nova", std::nullopt}));
  EXPECT_EQ(split_trailing_featuring("Canção (ft. Fulano & Beltrano)"),
            (R{"Canção", "Fulano & Beltrano"}));
  EXPECT_EQ(split_trailing_featuring("Canção participação especial de Fulano"),
            (R{"Canção", "Fulano"}));
  EXPECT_EQ(split_trailing_featuring("Left"), (R{"Left", std::nullopt}));  // no word "ft"
  // The clause leaves the bracket that the main text opened.
  EXPECT_EQ(split_trailing_featuring("Canção (Remix feat. Fulano)"),
            (R{"Canção (Remix)", "Fulano"}));
  // The closing bracket has no partner, so it belongs neither to the title nor to the guest's
  // name.
  EXPECT_EQ(split_trailing_featuring("Canção feat. Fulano)"), (R{"Canção", "Fulano"}));
  // A bracket after the names closes a bracket of its own: it stays with the title.
  EXPECT_EQ(split_trailing_featuring("Canção feat. Fulano (Remix)"),
            (R{"Canção (Remix)", "Fulano"}));
  EXPECT_EQ(split_trailing_featuring("Canção ft. Fulano [DJ Beltrano Remix]"),
            (R{"Canção [DJ Beltrano Remix]", "Fulano"}));
  // "part" before a number or a roman numeral up to XXX names a part, not a guest.
  for (const char* part : {"Suite, Part 2", "Suite Part. 12", "Suite (Part II)", "Suite part XXX",
                           "Suite [Part. iv]", "Suite Part 2 )"}) {
    EXPECT_EQ(split_trailing_featuring(part), (R{part, std::nullopt})) << part;
  }
  for (const char* part : {"Suite, Part 2 (Remix)", "Suite Part II [Ao Vivo]"}) {
    EXPECT_EQ(split_trailing_featuring(part), (R{part, std::nullopt})) << part;
  }
  EXPECT_EQ(split_trailing_featuring("Suite Part 2 (feat. Fulano)"), (R{"Suite Part 2", "Fulano"}));
  EXPECT_EQ(split_trailing_featuring("Canção part. Beltrano"), (R{"Canção", "Beltrano"}));
  // "Ivo" begins like a numeral and "2Pac" like a number, so the whole word has to be tested
  // before it is taken for a part.
  EXPECT_EQ(split_trailing_featuring("Canção part. Ivo"), (R{"Canção", "Ivo"}));
  EXPECT_EQ(split_trailing_featuring("Canção Part XXXI"), (R{"Canção", "XXXI"}));
  EXPECT_EQ(split_trailing_featuring("Canção part. 2Pac"), (R{"Canção", "2Pac"}));
}

// Just the four fields that assemble_reading fills in these rows; expect_assembled checks that the
// rest of the record is still at its defaults.
struct Assembled {
  OptText artist, title, featured, version;
};

void expect_assembled(const FileNameParse& r, const Assembled& e, const char* what) {
  EXPECT_EQ(r.artist, e.artist) << what;
  EXPECT_EQ(r.title, e.title) << what;
  EXPECT_EQ(r.featured, e.featured) << what;
  EXPECT_EQ(r.version, e.version) << what;
  // Readings, cleaned text and the two order flags describe the whole file name, so they must not
  // be set while a single reading is put together.
  EXPECT_TRUE(r.readings.empty() && r.cleaned.empty() && !r.order_clear && !r.ambiguous);
}

// The arguments are the artist side, the title side, extra guests and a version found elsewhere.
// Guests are removed from both sides, while a bracketed version is recorded and also stays in the
// title.
TEST(NameReadingHelpers, AssembleReading) {
  expect_assembled(assemble_reading("Fulano feat. Beltrano", "Canção (Remix)", {}, {}),
                   {"Fulano", "Canção (Remix)", "Beltrano", "Remix"}, "bracketed version");
  expect_assembled(assemble_reading("Fulano", "Canção (feat. Sicrano)", {}, {}),
                   {"Fulano", "Canção", "Sicrano", {}}, "bracketed featuring");
  expect_assembled(assemble_reading("Fulano", "Canção (feat. Sicrano (Remix))", {}, {}),
                   {"Fulano", "Canção (Remix)", "Sicrano", "Remix"}, "bracket inside the credit");
  expect_assembled(assemble_reading("Fulano", "Suite (Part 2) (part. Sicrano)", {}, {}),
                   {"Fulano", "Suite (Part 2)", "Sicrano", {}}, "a part, then a guest");
  expect_assembled(assemble_reading("Fulano", "Suite, Part 2 (Remix)", {}, {}),
                   {"Fulano", "Suite, Part 2 (Remix)", {}, "Remix"}, "a part, then a version");
  expect_assembled(assemble_reading("Fulano", "Suite (Part. IX) Noite", {}, {}),
                   {"Fulano", "Suite (Part. IX) Noite", {}, {}}, "a bracketed part");
  // More text follows the inner bracket, so the end of the guest's name is unclear. The title is
  // left as it is instead of being cut in the wrong place.
  expect_assembled(assemble_reading("Fulano", "Canção (feat. Sicrano (Ao) Vivo)", {}, {}),
                   {"Fulano", "Canção (feat. Sicrano (Ao) Vivo)", {}, {}}, "credit left whole");
  // The guests are joined in a fixed order: title side, artist side, then the third argument.
  expect_assembled(
      assemble_reading("Fulano feat. Beltrano", "Canção feat. Sicrano", "DJ Teste", {}),
      {"Fulano", "Canção", "Sicrano, Beltrano, DJ Teste", {}}, "title side first");
  expect_assembled(assemble_reading("Fulano", "Canção", {}, "Remix"),
                   {"Fulano", "Canção (Remix)", {}, "Remix"}, "version added");
  // The version is not added a second time when the title already has the word. With no title at
  // all, in the next row, it does not become one either.
  expect_assembled(assemble_reading("Fulano", "Canção Remix", {}, "Remix"),
                   {"Fulano", "Canção Remix", {}, "Remix"}, "version already named");
  expect_assembled(assemble_reading("Fulano", "", {}, "Remix"), {"Fulano", {}, {}, "Remix"},
                   "empty title");
  expect_assembled(assemble_reading("", "CANÇÃO NOVA", {}, {}), {{}, "Canção Nova", {}, {}},
                   "no artist, re-cased title");
}

// What is left after the version word must look like a name. Genres, years and words such as
// "Slowed" or "Extended" describe the version, so they give no remixer.
TEST(NameReadingHelpers, RemixerFromVersion) {
  const std::pair<const char*, OptText> cases[] = {
      {"DJ Teste Remix", "DJ Teste"},
      {"Remix by Fulano", "Fulano"},
      {"Funk Remix", std::nullopt},
      {"Extended Mix", std::nullopt},
      {"Radio Edit", std::nullopt},
      {"Baile Funk Remix", std::nullopt},
      {"2021 Remix", std::nullopt},
      {"Slowed Remix", std::nullopt},
      {"Mega Funk Remix", std::nullopt},
      {"Remix", std::nullopt},
      {"  Fulano   Beltrano VIP ", "Fulano Beltrano"},
  };
  for (const auto& [version, remixer] : cases) {
    EXPECT_EQ(remixer_from_version(version), remixer) << version;
  }
}

TEST(NameReadingHelpers, SmallHelpers) {
  EXPECT_EQ(join_non_empty({"  ", "A", "B   C"}), "A, B C");
  EXPECT_EQ(join_non_empty({}), std::nullopt);
  EXPECT_EQ(join_non_empty({" "}), std::nullopt);
  // Repeated names are kept: joining drops blanks and tidies spaces, but does not look for
  // duplicates.
  EXPECT_EQ(join_non_empty({"A", "A"}), "A, A");
  EXPECT_EQ(title_from_words({}, "Remix"), std::nullopt);
  EXPECT_EQ(title_from_words({"meu", "amor"}, std::nullopt), "Meu Amor");
  // Unlike assemble_reading, this helper adds the version even if the words already end with it,
  // so callers must take it out of the words first.
  EXPECT_EQ(title_from_words({"meu", "remix"}, "Remix"), "Meu Remix (Remix)");
  EXPECT_TRUE(is_version_text("  remix "));
  EXPECT_TRUE(is_version_text("Slowed + Reverb"));
  EXPECT_FALSE(is_version_text("Fulano"));
  // Only the first loose dash is replaced, so " -C" stays as it was.
  EXPECT_EQ(replace_loose_dash("A -B -C", " -"), "A - B -C");
  EXPECT_EQ(replace_loose_dash("A- B", "- "), "A - B");
  EXPECT_EQ(replace_loose_dash("AB", " -"), "AB");
  for (const char* glued : {"djfulano", "mc123"}) EXPECT_TRUE(is_glued_dj_mc_word(glued));
  for (const char* plain : {"dj", "mcs", "djé", "fulano"}) EXPECT_FALSE(is_glued_dj_mc_word(plain));
  // Folding drops accents, case and punctuation, which lets callers compare words however they
  // were typed.
  EXPECT_EQ(folded_words("Ação & Reação!"), (std::vector<std::string>{"acao", "reacao"}));
  EXPECT_TRUE(folded_words("!!!").empty());
}

TEST(NameReadingHelpers, Brackets) {
  EXPECT_TRUE(brackets_balanced("a (b) [c]"));
  EXPECT_FALSE(brackets_balanced("a (b"));
  // The counts match, but the closing bracket comes first, so counting alone would not be enough.
  EXPECT_FALSE(brackets_balanced("a) (b"));
  using V = std::vector<std::string_view>;
  // The parts are views into the argument, which here is a literal and so outlives them. A dash
  // inside a closed bracket does not split.
  EXPECT_EQ(split_dash_parts("A - B (C - D) - E"), (V{"A", "B (C - D)", "E"}));
  EXPECT_EQ(split_dash_parts("A (B - C"), (V{"A (B", "C"}));  // never closed: no pair
  // The first separator uses up the space that the second dash would need in front of it, so that
  // dash stays in the last part.
  EXPECT_EQ(split_dash_parts("A - - B"), (V{"A", "- B"}));
  // The outer bracket holds more than a version, so the search has to go on to the one inside it.
  EXPECT_EQ(find_bracketed_version("Canção (Ao Vivo (Remix))")->group(1), "Remix");
  EXPECT_EQ(find_bracketed_version("Canção (Remix)")->group(1), "Remix");
  EXPECT_FALSE(find_bracketed_version("Canção (Ao Vivo"));
  EXPECT_EQ(assemble_reading("", "Canção (Ao Vivo (Remix))", {}, {}).version, "Remix");
  EXPECT_EQ(remixer_from_version("Fulano - Remix"), "Fulano");
}

TEST(NameReadingHelpers, ScoreTypeBeatPart) {
  const auto [text, score] = score_type_beat_part("MC Fulano Type Beat");
  EXPECT_EQ(text, "MC Fulano");
  // The expected value is a sum of floats, so it is compared with a tolerance; the plain 0.1 below
  // is compared exactly.
  EXPECT_FLOAT_EQ(score, 0.45f + 0.2f);
  const auto [plain, plain_score] = score_type_beat_part("Noite");
  EXPECT_EQ(plain, "Noite");
  EXPECT_EQ(plain_score, 0.1f);
}

}  // namespace
}  // namespace velmora

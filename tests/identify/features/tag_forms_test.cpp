/*
 * Checks how free-text tempo and key tags are brought to one written form. Both tests run a table
 * of inputs through one function, and nullopt means the text is not accepted, so no value is
 * guessed from it.
 */
#include <gtest/gtest.h>

#include "identify/features/tag_forms.h"

namespace velmora {
namespace {

using Want = std::optional<std::string>;

// The range of 40 to 300 applies before rounding: 39.5 and 300.4 are refused although they would
// round into it, while 299.5 becomes 300. Halves round up, a comma works as a decimal point, and
// wide Unicode spaces are trimmed too.
TEST(TagForms, NormalizeBpm) {
  const std::pair<const char*, Want> cases[] = {
      {"", std::nullopt},         {"  95 ", "95"},       {"128.5", "129"},
      {"127,6", "128"},           {"120,00", "120"},     {"1,5", std::nullopt},
      {"39.5", std::nullopt},     {"40", "40"},          {"300", "300"},
      {"300.4", std::nullopt},    {"abc", std::nullopt}, {"BPM 128", std::nullopt},
      {"128 BPM", "128"},         {"128bpm", "128"},     {"120.5", "121"},
      {"299.5", "300"},           {".5", std::nullopt},  {"120.", "120"},
      {"1.2.3", std::nullopt},    {".", std::nullopt},   {"1,2.3", std::nullopt},
      {"\u3000140\u2003", "140"}, {"0128", "128"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_bpm(text), want) << "'" << text << "'";
}

TEST(TagForms, NormalizeKey) {
  // Enharmonic names fold to one spelling that depends on the mode: C# becomes Db, but Dbm becomes
  // C#m. Case matters for a lone M, major in CM and minor in Cm. Numbered codes come in two
  // systems, so 8A and 1m are both Am, and in Fab the b is a flat on Fa, giving E.
  const std::pair<const char*, Want> cases[] = {
      {"", std::nullopt},   {"A minor", "Am"},
      {"a", "A"},           {"C#", "Db"},
      {"C\u266Fm", "C#m"},  {"E\u266D", "Eb"},
      {"Ebm", "Ebm"},       {"D#m", "Ebm"},
      {"Gb", "F#"},         {"Cb", "B"},
      {"B#", "C"},          {"Re menor", "Dm"},
      {"Sib", "Bb"},        {"Sol#m", "G#m"},
      {"La m", "Am"},       {"F moll", "Fm"},
      {"G dur", "G"},       {"G-", "Gm"},
      {"Gmaj", "G"},        {"G major.", "G"},
      {"C.", std::nullopt}, {"Cmaj7", std::nullopt},
      {"H", std::nullopt},  {"8A", "Am"},
      {"8B", "C"},          {"12B", "E"},
      {"1A", "G#m"},        {"1m", "Am"},
      {"6d", "B"},          {"13A", std::nullopt},
      {"0B", std::nullopt}, {"A", "A"},
      {"8a", "Am"},         {"08A", "Am"},
      {"+8A", "Am"},        {"8 A", "Am"},
      {"1d", "C"},          {"Am", "Am"},
      {"Bb", "Bb"},         {"GM", "G"},
      {"CM", "C"},          {"Cm", "Cm"},
      {"CM.", "Cm"},        {"C min.", "Cm"},
      {"BB", std::nullopt}, {"Fa", "F"},
      {"Fab", "E"},         {"Dbm", "C#m"},
      {"A#m", "Bbm"},       {"Abm", "G#m"},
      {"  dO mayor ", "C"}, {"X", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_key(text), want) << "'" << text << "'";
}

}  // namespace
}  // namespace velmora

#include <gtest/gtest.h>

#include "naming/dash_reading.h"
#include "reading_expect.h"

namespace velmora {
namespace {

using test::expect_readings;

constexpr const char* kUsual = "«Artista - Título» (orden habitual; sin señales claras)";
constexpr const char* kFirst = "«Artista - Título»: el primer lado parece el artista";
constexpr const char* kSecond =
    "«Título - Artista»: el segundo lado parece el artista (DJ/MC, colaboración…)";
constexpr const char* kSwappedFirst = "Lectura invertida: «Título - Artista»";
constexpr const char* kSwappedSecond = "Lectura habitual: «Artista - Título»";

TEST(ArtistLikeness, Table) {
  const std::pair<const char*, float> cases[] = {
      {"", 0.0f},
      {"!!!", 0.0f},
      {"MC Fulano", 0.45f},
      {"Fulano x Beltrano", 0.45f},
      {"Montagem do Fulano", -0.4f},
      {"Fulano 150 BPM", -0.1f},
      {"djfulano", 0.45f},
      {"Lil Fulano", 0.45f},
      {"Fulano feat. Beltrano", 0.3f},
      {"Canção (feat. Beltrano)", 0.1f},      // the clause ends in ")"
      {"Canção (Remix)", -0.5f},              // title word and version
      {"Um Dois Três Quatro", 0.0f - 0.05f},  // four words
      {"Um Dois Três Quatro Cinco", -0.2f},
      {"MC Fulano e MC Beltrano", 0.35f + 0.35f - 0.05f},  // " e mc", four counted words
      {"Fulano, Beltrano", 0.35f + 0.1f},
      // A part number is no featuring clause.
      {"Suite Lunar, Part 2", 0.35f - 0.05f},
      {"Suite Part IV", 0.1f},
      {"Canção part. Beltrano", 0.3f},
  };
  for (const auto& [text, score] : cases) EXPECT_FLOAT_EQ(artist_likeness(text), score) << text;
}

TEST(ReadDashSeparated, TwoSides) {
  const FileNameParse plain = read_dash_separated("Fulano - Canção");
  expect_readings(plain,
                  {{kUsual, "Fulano", "Canção", {}, {}, {}, 0.6f},
                   {kSwappedFirst, "Canção", "Fulano", {}, {}, {}, 0.4f}},
                  "plain");
  EXPECT_TRUE(plain.ambiguous);
  EXPECT_TRUE(plain.order_clear);
  EXPECT_EQ(plain.artist, "Fulano");

  const FileNameParse mc = read_dash_separated("MC Fulano - Canção");
  expect_readings(mc,
                  {{kFirst, "MC Fulano", "Canção", {}, {}, {}, 0.775f},
                   {kSwappedFirst, "Canção", "MC Fulano", {}, {}, {}, 0.225f}},
                  "mc first");
  EXPECT_FALSE(mc.ambiguous);

  const FileNameParse second = read_dash_separated("Canção - MC Fulano & Beltrano");
  expect_readings(second,
                  {{kSecond, "MC Fulano & Beltrano", "Canção", {}, {}, {}, 0.75f},
                   {kSwappedSecond, "Canção", "MC Fulano & Beltrano", {}, {}, {}, 0.25f}},
                  "artist second");
  EXPECT_TRUE(second.order_clear);
  EXPECT_FALSE(second.ambiguous);
  EXPECT_EQ(second.artist, "MC Fulano & Beltrano");
}

// 0.1 against 0.45 gives L = 0.2 + (0.1 - 0.45), which is -0.15 in decimals but just above it
// in 32-bit floats: the order does not count as clear.
TEST(ReadDashSeparated, FloatThresholdsFollowSinglePrecision) {
  const FileNameParse r = read_dash_separated("Canção - MC Fulano");
  EXPECT_EQ(r.artist, "MC Fulano");
  EXPECT_FALSE(r.order_clear);
  EXPECT_FALSE(r.ambiguous);
  EXPECT_EQ(r.readings[0].explanation, kSecond);
}

TEST(ReadDashSeparated, VersionsCreditsAndSides) {
  expect_readings(read_dash_separated("Fulano - Canção - (Remix)"),
                  {{kUsual, "Fulano", "Canção (Remix)", {}, "Remix", {}, 0.6f},
                   {kSwappedFirst, "Canção", "Fulano (Remix)", {}, "Remix", {}, 0.4f}},
                  "version part");
  expect_readings(read_dash_separated("Canção - Fulano - [DJ Beltrano]"),
                  {{kUsual, "Canção", "Fulano", "DJ Beltrano", {}, {}, 0.6f},
                   {kSwappedFirst, "Fulano", "Canção", "DJ Beltrano", {}, {}, 0.4f}},
                  "credit part");
  const FileNameParse three = read_dash_separated("Canção - Parte 2 - MC Fulano");
  expect_readings(three, {{kSecond, "MC Fulano", "Canção - Parte 2", {}, {}, {}, 0.775f}},
                  "three sides");
  EXPECT_FALSE(three.order_clear);
  expect_readings(read_dash_separated("Canção feat. Fulano - (Remix) - [DJ Beltrano]"),
                  {{"Solo hay título", {}, "Canção (Remix)", "Fulano", "Remix", {}, 0.6f}},
                  "one side");
  // More than three words: not a version, and without DJ/MC words a side of its own.
  const FileNameParse long_version =
      read_dash_separated("Fulano - Canção - (Slowed Reverb Extended Version Mix)");
  EXPECT_EQ(long_version.readings.size(), 1u);
  EXPECT_EQ(long_version.version, "Slowed Reverb Extended Version Mix");
  // Everything used up: no reading, the credits kept.
  const FileNameParse used_up = read_dash_separated("(Remix) - [DJ Fulano] - [MC Beltrano]");
  EXPECT_TRUE(used_up.readings.empty());
  EXPECT_EQ(used_up.featured, "DJ Fulano, MC Beltrano");
  EXPECT_EQ(used_up.version, "Remix");
  EXPECT_TRUE(read_dash_separated(" - ").readings.empty());
  // A dash left by a removed tag does not stick to a side.
  EXPECT_EQ(read_dash_separated("- Fulano - Canção").artist, "Fulano");
}

// A bracketed version inside a part gives the bracket's text; the rest of the part stays a side.
TEST(ReadDashSeparated, NoReadingCarriesHalfABracket) {
  const FileNameParse r = read_dash_separated("18 - Kade - Dusk (Original Mix)");
  EXPECT_EQ(r.version, "Original Mix");
  for (const NameReading& reading : r.readings) {
    for (const OptText& field : {reading.artist, reading.title, reading.version}) {
      if (!field) continue;
      EXPECT_EQ(std::count(field->begin(), field->end(), '('),
                std::count(field->begin(), field->end(), ')'))
          << *field;
    }
  }
  EXPECT_EQ(r.title, "Kade - Dusk (Original Mix)");
  // " - " inside a bracket does not split the name.
  const FileNameParse inner = read_dash_separated("Fulano - Canção (Beltrano - Remix)");
  EXPECT_EQ(inner.title, "Canção (Beltrano - Remix)");
  EXPECT_EQ(inner.version, "Beltrano - Remix");
  EXPECT_EQ(inner.readings.size(), 2u);
  const FileNameParse credit = read_dash_separated("Canção - Fulano - [DJ X] [MC Y]");
  EXPECT_EQ(credit.featured, std::nullopt);
}

}  // namespace
}  // namespace velmora

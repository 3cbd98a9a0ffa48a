/*
 * Checks two filters on tag values: tag_junk_reason, which gives a Spanish explanation for a value
 * that looks like download residue or nothing when it is acceptable, and insert_seen_pair, which
 * reports whether an artist and title pair is new. The label passed in becomes the start of the
 * explanation. Pairs are compared in folded form, so case, accents and punctuation do not make a
 * new one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "naming/tag_checks.h"

namespace velmora {
namespace {

TEST(TagJunkReason, Table) {
  struct Case {
    std::string value;
    const char* label;
    std::optional<std::string> reason;
  };
  // 120 characters but 240 bytes in UTF-8. The value is accepted while 121 plain letters are not,
  // which shows that the length limit counts characters, not bytes.
  std::string cedillas;
  for (int i = 0; i < 120; ++i) cedillas += "ç";
  // Some rows fix the order of the checks: 140 letters plus "youtube" are reported as download
  // residue, not as too long, and "320kbps" is reported for "kbps", not for the quality number.
  // Others mark limits: two bare hyphens make a file name where one does not, and hyphens with
  // spaces around them are accepted.
  const Case cases[] = {
      {"Canção (Official Video)", "Título", "Título con restos de la descarga («official video»)"},
      {"UNKNOWN ARTIST", "Artista", "Artista con restos de la descarga («unknown»)"},
      {"SIN TÍTULO", "Título", "Título con restos de la descarga («sin título»)"},
      {"Dot.com Song", "Título", "Título con restos de la descarga («.com»)"},
      {"ytshorts y2mate", "Título", "Título con restos de la descarga («ytshorts»)"},
      {"Track 01", "Título", "Título genérico («Track 01»)"},
      {"Pista 3", "Título", "Título genérico («Pista 3»)"},
      {"TRACK sem número 9", "Título", "Título genérico («TRACK sem número 9»)"},
      {"Tracker", "Título", std::nullopt},
      {"Canção 320", "Título", "Título con la calidad de descarga dentro"},
      {"128", "Título", "Título con la calidad de descarga dentro"},
      {"Canção_192", "Título", "Título con la calidad de descarga dentro"},
      {"Canção 320kbps", "Título", "Título con restos de la descarga («kbps»)"},
      {"Canção 3200", "Título", std::nullopt},
      {"Canção (320k)", "Título", std::nullopt},
      {"Canção ٣٢٠", "Título", std::nullopt},
      {"fulano-cancao-nova", "Artista", "Artista es un nombre de archivo, no un dato"},
      {"fulano-cancao", "Artista", std::nullopt},
      {"Fulano - Canção - Ao Vivo", "Artista", std::nullopt},
      {std::string(120, 'a'), "Título", std::nullopt},
      {std::string(121, 'a'), "Título", "Título demasiado largo"},
      {cedillas, "Título", std::nullopt},
      {std::string(140, 'a') + "youtube", "Título", "Título con restos de la descarga («youtube»)"},
      {"", "Título", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_junk_reason(c.value, c.label), c.reason) << c.value;
}

TEST(InsertSeenPair, FoldedPairs) {
  // The set is carried from line to line, so each result depends on the insertions before it.
  SeenPairs seen;
  EXPECT_TRUE(insert_seen_pair(seen, "Fulano", "Canção"));
  EXPECT_FALSE(insert_seen_pair(seen, "FULANO", "cancao"));
  EXPECT_TRUE(insert_seen_pair(seen, std::nullopt, "Canção"));
  // A missing artist, an empty one and "!!!" all fold to the same empty text, so this and the next
  // pair repeat the one above.
  EXPECT_FALSE(insert_seen_pair(seen, "", "Canção"));
  EXPECT_FALSE(insert_seen_pair(seen, "!!!", "canção!"));
  // The two places are not interchangeable: the same texts swapped are a new pair.
  EXPECT_TRUE(insert_seen_pair(seen, "Canção", "Fulano"));
}

}  // namespace
}  // namespace velmora

/*
 * Checks two ways of casing names through input and output tables. title_case re-cases what it is
 * given, with exceptions for small words, abbreviations and words of mixed case, while fix_case
 * first decides whether the text needs it and otherwise only tidies the spaces.
 */
#include <gtest/gtest.h>

#include "naming/title_case.h"

namespace velmora {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(TitleCase, Table) {
  // Position and punctuation matter as much as the word. "vs" stays small in "a vs b" but is
  // capital in "vs b"; "bpm" becomes "BPM" while "bpm." becomes "Bpm."; and "(ft. Fulano)" loses
  // its opening bracket but keeps the closing one.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a   b\t c ", "A B C"},
      {"MC FULANO E DJ BELTRANO", "MC Fulano e DJ Beltrano"},
      {"o amor da minha vida", "O Amor da Minha Vida"},
      {"ação (ao vivo)", "Ação (Ao Vivo)"},
      {"sem-fim/ponto", "Sem-Fim/Ponto"},
      {"o'neil don't", "O'Neil Don't"},
      {"2ND", "2nd"},
      {"beat ft someone", "Beat ft. Someone"},
      {"the best of the year", "The Best of the Year"},
      {"de", "De"},
      {"x", "x"},
      {"fulano X beltrano", "Fulano x Beltrano"},
      {"FEAT. Fulano", "feat. Fulano"},
      {"(ft. Fulano)", "ft. Fulano)"},
      {"(feat", "feat."},
      {"d'ávila", "D'Ávila"},
      {"rock'n'roll", "Rock'n'roll"},
      {"a vs b", "A vs B"},
      {"a vs. b", "A vs. B"},
      {"vs b", "Vs B"},
      {"vs. b", "Vs. B"},
      {"mr. fulano", "Mr. Fulano"},
      {"tv show", "TV Show"},
      {"ep", "EP"},
      {"(dj fulano)", "(DJ Fulano)"},
      {"bpm", "BPM"},
      {"bpm.", "Bpm."},
      {"dj.", "Dj."},
      {"st louis", "St Louis"},
      {"Vol2 mIx2000", "Vol2 mIx2000"},
      {"[remix]", "[Remix]"},
      {"straße", "Straße"},
      {"ßig", "SSig"},  // full upper-case mapping
      {"ÍNDIO", "Índio"},
      {"İSTANBUL", "İstanbul"},  // root locale: the dot stays a combining mark
      {"ﬁre", "FIre"},
  };
  for (const Case& c : cases) EXPECT_EQ(title_case(c.in), c.out) << c.in;
}

TEST(FixCase, Table) {
  // Mixed case such as "McFulano" is taken as deliberate and kept. Text without lower case is
  // re-cased from four letters up, counted over the whole text and not per word: "ABC" stays,
  // while "AB CD" has four and becomes "Ab CD".
  const Case cases[] = {
      {"", ""},
      {"DJ", "DJ"},
      {"MC", "MC"},
      {"ABC", "ABC"},
      {"McFulano", "McFulano"},
      {"  McFulano   da  Silva ", "McFulano da Silva"},
      {"FULANO", "Fulano"},
      {"fulano de tal", "Fulano de Tal"},
      // Four letters and none lower case: re-cased, and the consonant rule keeps "CD".
      {"AB CD", "Ab CD"},
      {"ABCD EFGH", "Abcd Efgh"},
      {"東京", "東京"},        // letters without case: title_case leaves them
      {"MC 東京", "MC 東京"},  // four letters, none lower case: re-cased alike
      {"123", "123"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_case(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora

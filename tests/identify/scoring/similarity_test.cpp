#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identify/scoring/similarity.h"
#include "naming/utf8.h"

namespace velmora {
namespace {

double jw(const char* a, const char* b) {
  return jaro_winkler(to_u32(a), to_u32(b));
}

TEST(JaroWinkler, KnownPairs) {
  // Classic reference values: transposition halved, prefix boost of up to four characters.
  EXPECT_NEAR(jw("martha", "marhta"), 0.961111, 1e-6);
  EXPECT_NEAR(jw("dwayne", "duane"), 0.84, 1e-9);
  EXPECT_NEAR(jw("dixon", "dicksonx"), 0.813333, 1e-6);
  EXPECT_DOUBLE_EQ(jw("abc", "xyz"), 0.0);
  EXPECT_DOUBLE_EQ(jw("", "abc"), 0.0);
  // Characters, not bytes: of "ação" and "acao" only the first and last letters match.
  EXPECT_DOUBLE_EQ(jw("ação", "acao"), (2.0 / 4 + 2.0 / 4 + 1.0) / 3);
}

TEST(JaroWinkler, PrefixBoostOnlyAboveSevenTenths) {
  // 3 of 5 and 3 of 7 characters match: Jaro below 0.7, the shared prefix does not count.
  const double low = (3.0 / 5.0 + 3.0 / 7.0 + 1.0) / 3.0;
  EXPECT_DOUBLE_EQ(jw("abcxy", "abcpqrs"), low);
  // 4 of 6 and 4 of 7: above 0.7, boosted by the four-letter prefix.
  const double high = (4.0 / 6.0 + 4.0 / 7.0 + 1.0) / 3.0;
  EXPECT_DOUBLE_EQ(jw("abcdxy", "abcdpqr"), high + 0.1 * 4.0 * (1.0 - high));
  // The prefix counts at most four characters.
  const double near = (6.0 / 7.0 + 6.0 / 7.0 + 1.0) / 3.0;
  EXPECT_DOUBLE_EQ(jw("abcdefx", "abcdefy"), near + 0.1 * 4.0 * (1.0 - near));
}

TEST(Similarity, Table) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const Case cases[] = {
      {"", "x", 0.0},
      {"!!", "??", 0.0},                                           // both fold to nothing
      {"Ópera", "opera", 1.0},                                     // equal after folding
      {"Luz de Luna", "Luna de Luz", 1.0},                         // every word shared
      {"gato preto", "preto gato azul", (0.4 * 0.8 + 0.6) * 1.0},  // word score wins
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(similarity(c.a, c.b), c.expected, 1e-12) << c.a << " / " << c.b;
  }
  // One text inside the other as whole words: at least the word score.
  EXPECT_GE(similarity("Luna", "Luna Nueva"), 0.6 + 0.4 * 2.0 / 3.0);
  // The largest of the character score and the word scores.
  EXPECT_DOUBLE_EQ(similarity("Martha", "Marhta"), jw("martha", "marhta"));
}

TEST(Similarity, StaysWithinBounds) {
  const char* texts[] = {"a", "ab", "ba", "aaaa", "a a a", "Ação", "ÀÉÎ õü", "x y z x"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      const double s = similarity(a, b);
      EXPECT_GE(s, 0.0);
      EXPECT_LE(s, 1.0);
      EXPECT_DOUBLE_EQ(s, similarity(b, a)) << a << " / " << b;
    }
  }
}

TEST(SimilarityLoose, ForgivesFeaturedArtist) {
  EXPECT_GE(similarity_loose("DJ Sol feat. MC Lua", "DJ Sol"), 0.97);
  EXPECT_DOUBLE_EQ(similarity_loose("DJ Sol feat. MC Lua", "DJ Sol"), 0.97);
  EXPECT_DOUBLE_EQ(similarity_loose("Ana", "Ana"), 1.0);
  EXPECT_DOUBLE_EQ(similarity_loose("Ana", "Rui"), similarity("Ana", "Rui"));
}

TEST(StripFeaturing, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Norte, Sul & Leste", "norte"},  // the comma comes first
      {"Ana e Rui", "ana"},
      {"Feat Solo", "feat solo"},  // no blank before "feat"
      {"DJ Sol featuring MC", "dj sol"},
      {"A ft. B", "a"},
      {"A ft B", "a"},
      {"A x B", "a"},
      {"A and B", "a"},
      {"A vsB", "a"},
      {"Ação Ft. Ém", "ação"},
      {"Solo ", "solo "},  // not trimmed
      {"ÉLAN", "élan"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_featuring(c.in), c.out) << c.in;
}

TEST(SortedUniqueWords, SortsAndDropsRepeats) {
  EXPECT_EQ(sorted_unique_words("b a b"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(sorted_unique_words("  z\ty  "), (std::vector<std::string_view>{"y", "z"}));
  EXPECT_TRUE(sorted_unique_words("   ").empty());
}

}  // namespace
}  // namespace velmora

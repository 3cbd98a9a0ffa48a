#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming/text.h"

namespace velmora {
namespace {

TEST(FoldText, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"!!! ---", ""},
      {"Ação & Reação (Ao Vivo)", "acao reacao ao vivo"},
      {"ÁRVORE_2 — Teste", "arvore 2 teste"},
      {"Don't", "don t"},
      {"Canção", "cancao"},
      {"CANCAO", "cancao"},
      {"ÇÃO", "cao"},
      {"Straße", "straße"},  // lower case, not case folding
      {"ﬁre", "ﬁre"},        // canonical, not compatibility decomposition
      {"½ hour", "½ hour"},  // No is a number
      {"a_b-c.d", "a b c d"},
      {"ＡＢ", "ａｂ"},          // full-width letters keep their width
      {"ΟΔΟΣ", "οδος"},          // final sigma at the end of the word
      {"İstanbul", "istanbul"},  // the root locale, not Turkish
      {"IRMÃO", "irmao"},
      {"a\u00A0\u2003b", "a b"},
      {"x\xffy", "x y"},  // an invalid byte is no letter
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text(c.in), c.out) << c.in;
}

TEST(FoldText, HangulComesOutAsJamo) {
  EXPECT_EQ(fold_text("한"), "\u1112\u1161\u11AB");
}

TEST(CollapseSpaces, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  a    b  ", "a b"},
      {"", ""},
      {"a\tb", "a\tb"},  // a single whitespace character stays as it is
      {"a \tb", "a b"},
      {"\u3000a\u00A0\u00A0b\n", "a b"},
      {"a\u180E\u180Eb", "a\u180E\u180Eb"},
      {"a\u3000b", "a\u3000b"},
      {"a \u3000\u2028 b", "a b"},
      {"\u2028", ""},
      {"  a  \xff  ", "a  \xff"},  // not UTF-8: only trimmed, as the pattern matches nothing
      {"a  b\xff", "a  b\xff"},
      {"\xff  a", "\xff  a"},
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_spaces(c.in), c.out) << c.in;
}

TEST(SplitWords, RunsOfNonWhitespace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_words(" a  b\tc "), (V{"a", "b", "c"}));
  EXPECT_EQ(split_words(""), V{});
  EXPECT_EQ(split_words("ação\u2003é"), (V{"ação", "é"}));
}

TEST(JoinWords, Separator) {
  EXPECT_EQ(join_words(std::vector<std::string>{"a", "b"}, " - "), "a - b");
  EXPECT_EQ(join_words(std::vector<std::string>{}, " "), "");
}

}  // namespace
}  // namespace velmora

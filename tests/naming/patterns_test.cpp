/*
 * Checks the shared regular expressions and the Regex wrapper they run on. Pinned lengths and a
 * forced compile guard the pattern texts, then small patterns fix the dialect: white space, word
 * characters, anchors and case folding. Further tests cover offsets, empty matches, and searches
 * that hit a limit or get invalid text, where the answer is no match and not an exception. The
 * last ones run the real patterns on sample names and from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "naming/patterns.h"

namespace velmora {
namespace {

// Holds a reference because the patterns are long-lived objects that compile on demand; copying
// one is not needed to test it.
struct Pinned {
  const LazyRegex& re;
  size_t bytes;
};

// The length counts bytes, so an accented letter in UTF-8 adds two. A deliberate change of a
// pattern needs its number updated here, while a slip of the keyboard shows up as a failure.
TEST(NamePatterns, TextsKeepTheirLengthsAndAllCompile) {
  const Pinned pins[] = {
      {RE_DOWNLOADER_TAG, 436},
      {RE_BRACKETED_DOMAIN, 84},
      {RE_TYPE_BEAT, 20},
      {RE_QUOTED_TITLE, 72},
      {RE_PRODUCER, 132},
      {RE_FREE_PREFIX, 41},
      {RE_BPM_TAG, 91},
      {RE_BRACKET_CONTENT, 29},
      {RE_BRACKETED_JUNK_TAG, 388},
      {RE_TRAILING_JUNK_SUFFIX, 292},
      {RE_TRAILING_VIDEO_ID, 43},
      {RE_MULTI_SPACE, 6},
      {RE_BY_SPLIT, 23},
      {RE_TRAILING_FEAT, 242},
      {RE_BRACKETED_FEAT, 168},
      {RE_BRACKETED_VERSION, 321},
      {RE_BPM_WORD, 21},
      {RE_REMIX_SUFFIX, 131},
      {RE_REPEATED_DASHES, 15},
      {RE_EMPTY_BRACKETS, 15},
  };
  for (const Pinned& p : pins) {
    EXPECT_EQ(p.re.text().size(), p.bytes) << p.re.text();
    // A lazy pattern would otherwise report a syntax error only at its first use; calling get()
    // brings that forward to this test.
    EXPECT_NO_THROW(p.re.get()) << p.re.text();
  }
}

// The dialect, where PCRE2's own meaning would differ.
TEST(NamePatterns, DialectConformance) {
  struct Case {
    const char* what;
    const char* pattern;
    std::string text;
    bool matches;
  };
  // These rows must hold whatever options the library is given. For instance, PCRE2 by default
  // lets $ match before a final line feed, but here "abc\n" has to fail. A combining mark counts
  // as part of its word, so there is no boundary between "e" and its accent, only after it.
  const Case cases[] = {
      {"U+180E is not White_Space", R"(a\sb)", "a\u180Eb", false},
      {"NBSP is White_Space", R"(a\sb)", "a\u00A0b", true},
      {"U+3000 is White_Space", R"(a\s+b)", "a\u3000 b", true},
      {"\\S is not White_Space", R"(^\S$)", "\u180E", true},
      {"a combining mark is a word character", R"(^e\w$)", "e\u0301", true},
      {"no boundary between a letter and its mark", R"(e\b)", "e\u0301", false},
      {"a boundary after the mark", "^e\u0301\\b", "e\u0301 x", true},
      {"No digits are not word characters", R"(^\w$)", "\u00BD", false},
      {"the zero-width joiner is a word character", R"(^\w$)", "\u200D", true},
      {"\\w inside a class", R"(^[\w-]+$)", "a\u0301-b", true},
      {"$ is only the very end", R"(abc$)", "abc\n", false},
      {"$ at the end", R"(abc$)", "abc", true},
      {". is not LF", R"(^a.b$)", "a\nb", false},
      {". is CR", R"(^a.b$)", "a\rb", true},
      {"(?i) folds non-ASCII letters", R"((?i)^ação$)", "AÇÃO", true},
      {"(?i) folds Greek", R"((?i)^σ$)", "Σ", true},
      {"\\d is Nd only", R"(^\d$)", "\u0663", true},
      {"\\d excludes No", R"(^\d$)", "\u00B2", false},
      {"\\b in a class is a backspace", R"(^[\b]$)", "\b", true},
      {"escaped backslash before s", R"(^\\s$)", "\\s", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).is_match(c.text), c.matches) << c.what;
  }
}

TEST(NamePatterns, StartOffsetKeepsCaretAtTheStart) {
  const Regex re("^a");
  EXPECT_TRUE(re.find("aa", 0));
  // The second character is also an "a", but the offset moves only the start of the search, not
  // the start of the text. Because of this, replacing "^a" in "aaa" removes one letter and not all
  // three.
  EXPECT_FALSE(re.find("aa", 1));
  EXPECT_EQ(Regex("a").replace_all("banana", "o"), "bonono");
  EXPECT_EQ(Regex("^a").replace_all("aaa", ""), "aa");
}

// An empty match is not allowed right after another match. In "axc" the "x" is replaced, and the
// empty match before "c" is skipped, giving "-a-c-". After an empty match the search moves on by a
// whole character, so the two bytes of "ñ" stay together.
TEST(NamePatterns, EmptyMatchesDoNotRepeat) {
  EXPECT_EQ(Regex("x*").replace_all("abc", "-"), "-a-b-c-");
  EXPECT_EQ(Regex("x*").replace_all("axc", "-"), "-a-c-");
  EXPECT_EQ(Regex("").replace_all("ñ", "-"), "-ñ-");
}

// 20000 repetitions of a capturing group overflow the JIT's stack; the interpreter still answers.
TEST(NamePatterns, InterpreterTakesOverWhenTheJitStackRunsOut) {
  EXPECT_TRUE(Regex("^(?:(a)|b)*$").is_match(std::string(20000, 'a')));
}

// Catastrophic backtracking meets the match limit: an error, counted as no match.
TEST(NamePatterns, MatchLimitIsNoMatch) {
  // Both branches match the same letter, so 40 of them can be split in 2^40 ways before the "c"
  // rules them all out. The second check shows that the pattern does match when there is no such
  // failure.
  EXPECT_FALSE(Regex("^(?:a|a)+$").is_match(std::string(40, 'a') + "c"));
  EXPECT_TRUE(Regex("^(?:a|a)+$").is_match("aa"));
}

TEST(NamePatterns, InvalidUtf8IsNoMatch) {
  // The two spaces would match by themselves; the broken byte after them makes the whole text
  // unusable. Callers that need a match must repair the text first.
  EXPECT_FALSE(RE_MULTI_SPACE->is_match("a  \xff"));
}

TEST(NamePatterns, GroupsThatTookNoPartAreAbsent) {
  const auto m = RE_REMIX_SUFFIX->find("Remix by Fulano");
  ASSERT_TRUE(m);
  // An absent group differs from an empty one, so callers can tell which form of the pattern
  // matched, here "Remix by" and not a name before "Remix".
  EXPECT_FALSE(m->group(1));
  EXPECT_EQ(m->group(2), "Fulano");
  const auto content = RE_BRACKET_CONTENT->find("(   )");
  ASSERT_TRUE(content);
  // Of the three spaces just one is captured: the outer ones count as padding, but the content
  // needs at least one character. That is also why "()" does not match.
  EXPECT_EQ(content->group(1), " ");
  EXPECT_FALSE(RE_BRACKET_CONTENT->is_match("()"));
}

TEST(NamePatterns, EdgeCases) {
  struct Case {
    const LazyRegex& re;
    const char* text;
    bool matches;
  };
  // The ID pattern accepts any eleven such characters at the end, even "abcdefghijk", which
  // looks_like_video_id rejects. It only finds candidates, and the caller still has to decide. Ten
  // characters or twelve do not match.
  const Case cases[] = {
      {RE_TYPE_BEAT, "Type Beat", true},
      {RE_TYPE_BEAT, "TYPEBEAT", true},
      {RE_TYPE_BEAT, "type_beat", true},
      {RE_TYPE_BEAT, "type - beat", true},
      {RE_TYPE_BEAT, "type beats", true},
      {RE_BY_SPLIT, "Baby", false},
      {RE_TRAILING_VIDEO_ID, "Canção - abcdefghijk", true},
      {RE_TRAILING_VIDEO_ID, "Canção-abcdefghijk", true},
      {RE_TRAILING_VIDEO_ID, "Canção - abcdefghij", false},
      {RE_TRAILING_VIDEO_ID, "Canção-abcdefghijkl", false},
      {RE_REPEATED_DASHES, "a - b", false},
      {RE_EMPTY_BRACKETS, "(x)", false},
      {RE_BRACKETED_VERSION, "Canção (Versão Funk)", true},
      {RE_BRACKETED_VERSION, "Canção (Remixed)", false},
      {RE_DOWNLOADER_TAG, "Canção - y2mate.com", true},
      {RE_DOWNLOADER_TAG, "Canção ytshorts.savetube.me", true},
      {RE_DOWNLOADER_TAG, "Canção ytshorts.app", false},
      {RE_BRACKETED_JUNK_TAG, "(Vídeo Oficial)", true},
      {RE_BRACKETED_JUNK_TAG, "[Official Visualiser]", true},
      {RE_BRACKETED_JUNK_TAG, "(Official Visualizer)", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.re->is_match(c.text), c.matches) << c.text;

  const auto by = RE_BY_SPLIT->find("Vem by night by Fulano");
  ASSERT_TRUE(by);
  // The split is at the first "by", so later ones stay in the second group.
  EXPECT_EQ(by->group(1), "Vem");
  EXPECT_EQ(by->group(2), "night by Fulano");
  // The match includes the spaces around the dashes, so a replacement has to bring its own.
  EXPECT_EQ(RE_REPEATED_DASHES->find("a - - b")->group(0), " - - ");
  EXPECT_EQ(RE_REPEATED_DASHES->find("a -- b")->group(0), " -- ");
  EXPECT_EQ(RE_EMPTY_BRACKETS->replace_all("a( )b[]c(x)", ""), "abc(x)");
  // The space before the closing bracket stays in the group, so callers have to trim it.
  EXPECT_EQ(RE_BRACKETED_VERSION->find("X ( Slowed + Reverb )")->group(1), "Slowed + Reverb ");
}

// A downloader tag goes whole or not at all; a key after the BPM ends at a word end.
TEST(NamePatterns, RemovalsLeaveNoFragments) {
  // The separator next to the tag goes with it, but the word before must stay complete.
  // "Freeloader.fm" remains whole although it ends like a site name.
  const std::pair<const char*, const char*> downloader[] = {
      {"(ytshorts.savetube.me) Fulano - Canção", "Fulano - Canção"},
      {"y2mate.com - Fulano - Canção", "Fulano - Canção"},
      {"y2mate.com.Beltrano - Canção", ".Beltrano - Canção"},
      {"Fulano - Canção - en.savefrom.net", "Fulano - Canção"},
      {"Fulano - Canção.y2mate.com", "Fulano - Canção"},
      {"Fulano - Canção_y2mate.com", "Fulano - Canção"},
      {"Fulano - Canção - www.y2mate.com", "Fulano - Canção"},
      {"Kade - Dusk.y2mate.com", "Kade - Dusk"},
      {"Tonight.y2mate.com", "Tonight"},
      {"mc-kaio-vem-pro-baile.y2mate.com", "mc-kaio-vem-pro-baile"},
      {"Kadem.y2mate.com", "Kadem"},
      {"Intro - Freeloader.fm", "Intro - Freeloader.fm"},
  };
  for (const auto& [in, out] : downloader) EXPECT_EQ(RE_DOWNLOADER_TAG->replace_all(in, ""), out);
  // "Cm" is a key and goes, but the "B" of "Bom" must not be taken for one.
  const std::pair<const char*, const char*> bpm[] = {
      {"120 BPM - Bom Dia", "- Bom Dia"},
      {"140 BPM - Cm - Noite", "- Noite"},
      {"128bpm - Ebm Fulano", "Fulano"},
      {"(128 BPM) Fulano", " Fulano"},
  };
  for (const auto& [in, out] : bpm) EXPECT_EQ(RE_BPM_TAG->replace_all(in, ""), out);
}

// Both patterns are shared by all eight threads, so match data kept in the pattern itself would
// mix up their results.
TEST(NamePatterns, ConcurrentSearchesAgree) {
  const std::string text = "Fulano - Canção (Funk Remix) [Official Video] feat. Beltrano";
  std::vector<std::thread> threads;
  std::vector<int> found(8, 0);
  for (size_t t = 0; t < found.size(); ++t) {
    // Each thread counts in its own element, and the checks run after the join, so no lock is
    // needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const auto m = RE_BRACKETED_VERSION->find(text);
        const auto f = RE_TRAILING_FEAT->find(text);
        if (m && m->group(1) == "Funk Remix" && f && f->group(1) == "Beltrano") ++found[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int n : found) EXPECT_EQ(n, 500);
}

}  // namespace
}  // namespace velmora

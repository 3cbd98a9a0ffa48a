#include "identify/scoring/text_words.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "identify/scoring/similarity.h"
#include "naming/text.h"
#include "naming/unicode.h"

namespace velmora {

namespace {

// A roman numeral after one of these words is the number of a part or volume ("Part II");
// anywhere else it is a word ("Yo No Vi").
constexpr std::array<std::string_view, 5> kNumberedWords = {"part", "pt", "vol", "volume", "op"};

// "&" folds away on its own.
constexpr std::array<std::string_view, 5> kJoiningWords = {"and", "y", "e", "et", "und"};
constexpr std::array<std::string_view, 11> kArticles = {"the", "el", "la", "los", "las", "o",
                                                        "a",   "os", "as", "le",  "les"};
// The words strip_featuring cuts at, as they stand among the guests.
constexpr std::array<std::string_view, 5> kFeaturingWords = {"feat", "featuring", "ft", "x", "vs"};

template <size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), is_digit);
}

// The roman numeral that numbers the word before it, or 0.
int numbering_roman(const std::vector<std::string_view>& words, size_t i) {
  return i > 0 && among(kNumberedWords, words[i - 1]) ? roman_numeral_value(words[i]) : 0;
}

// Kept as digit strings without their leading zeros, so any length compares.
std::set<std::string> numbers_in(std::string_view text) {
  const std::string folded = fold_text(text);
  const std::vector<std::string_view> words = split_words(folded);
  std::set<std::string> out;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string_view word = words[w];
    if (const int roman = numbering_roman(words, w)) out.insert(std::to_string(roman));
    for (size_t i = 0; i < word.size();) {
      if (!is_digit(word[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < word.size() && is_digit(word[end])) ++end;
      size_t from = i;
      while (from + 1 < end && word[from] == '0') ++from;
      out.emplace(word.substr(from, end - from));
      i = end;
    }
  }
  return out;
}

// Whether `candidate` names a word that `file` lacks, both folded. Numbers, joining words, a
// leading article and, among guests, the featuring words do not count.
bool adds_folded_words(std::string_view candidate, std::string_view file, bool guests) {
  const std::string c = fold_text(candidate);
  const std::string f = fold_text(file);
  const std::vector<std::string_view> words = split_words(c);
  std::vector<std::string_view> known = split_words(f);
  std::sort(known.begin(), known.end());
  bool leading = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (guests && among(kFeaturingWords, w)) continue;
    const bool article = leading && among(kArticles, w);
    leading = false;
    if (article || all_digits(w) || numbering_roman(words, i) || among(kJoiningWords, w)) continue;
    if (!std::binary_search(known.begin(), known.end(), w)) return true;
  }
  return false;
}

struct Credit {
  std::string main;
  std::string guests;  // what strip_featuring cut off, marker included
};

Credit split_credit(std::string_view text) {
  std::string lower = to_lower(text);
  std::string main = strip_featuring(text);
  return {main, lower.substr(main.size())};
}

}  // namespace

bool numbers_differ(std::string_view a, std::string_view b) {
  const std::set<std::string> x = numbers_in(a);
  const std::set<std::string> y = numbers_in(b);
  if (x.empty() || y.empty()) return false;
  return !std::includes(x.begin(), x.end(), y.begin(), y.end()) &&
         !std::includes(y.begin(), y.end(), x.begin(), x.end());
}

bool adds_words(std::string_view candidate, std::string_view file) {
  return adds_folded_words(candidate, file, false);
}

bool artist_adds_words(std::string_view candidate, std::string_view file) {
  const Credit c = split_credit(candidate);
  // The words are looked for in the file's whole credit: two spellings of one name may be
  // cut at different places ("Earth, Wind & Fire" against "Earth Wind & Fire").
  if (adds_folded_words(c.main, file, false)) return true;
  // A guest named on one side only is forgiven, as similarity_loose forgives it.
  const bool both_name_guests =
      !fold_text(c.guests).empty() && !fold_text(split_credit(file).guests).empty();
  return both_name_guests && adds_folded_words(c.guests, file, true);
}

}  // namespace velmora

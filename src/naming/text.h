#pragma once
// Text folding for comparisons and the word helpers every name rule leans on.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The comparison form: canonical decomposition, marks dropped, full lower case, every
// character that is not a letter or digit turned into a word break, words joined by one space.
std::string fold_text(std::string_view text);

// Outer whitespace trimmed, runs of two or more whitespace characters shrunk to one space.
std::string collapse_spaces(std::string_view text);

// The maximal runs of non-whitespace characters, as views into `text`.
std::vector<std::string_view> split_words(std::string_view text);

// The pieces between the occurrences of `separator`, empty ones included.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator);

// The value of a lower-case roman numeral from i to xxx ("Part II", "Vol. IV"); 0 for
// any other word.
int roman_numeral_value(std::string_view word);

template <typename Words>
std::string join_words(const Words& words, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& w : words) {
    if (!first) out += separator;
    out += w;
    first = false;
  }
  return out;
}

}  // namespace velmora

/*
 * Turns text into comparison keys and splits it into words, reading UTF-8 one character at a time.
 * fold_text decomposes first so that accents become separate marks it can drop, then lower-cases,
 * then rebuilds the text with single spaces. The splitters return views, so the text passed in
 * must outlive their result.
 */
#include "naming/text.h"

#include <iterator>

#include "naming/patterns.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

std::string fold_text(std::string_view text) {
  std::string unmarked;
  const std::string decomposed = to_nfd(text);
  for (size_t pos = 0; pos < decomposed.size();) {
    const char32_t c = next_scalar(decomposed, pos);
    // Marks go before the word-break pass below: a cedilla left in place would split "canção" in
    // two.
    if (!is_mark(c)) append_utf8(unmarked, c);
  }
  const std::string lower = to_lower(unmarked);
  std::string out;
  bool pending_space = false;
  for (size_t pos = 0; pos < lower.size();) {
    const char32_t c = next_scalar(lower, pos);
    if (!is_alnum(c)) {
      pending_space = true;
      continue;
    }
    // Breaks are written only between words, so none leads or trails: "(Canção) - Remix!" gives
    // "cancao remix".
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    append_utf8(out, c);
  }
  return out;
}

// What RE_MULTI_SPACE's replacement gives, without a match object per run: a lone
// whitespace character stays as it is, and text that is not UTF-8 is only trimmed.
std::string collapse_spaces(std::string_view text) {
  const std::string_view t = trim_ws(text);
  if (!is_valid_utf8(t)) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (size_t pos = 0; pos < t.size();) {
    const size_t at = pos;
    if (!is_white_space(next_scalar(t, pos))) {
      out.append(t, at, pos - at);
      continue;
    }
    const size_t first_end = pos;
    // `next` reads ahead while `pos` moves only past confirmed whitespace, so the loop ends with
    // `pos` on the first character of the next word.
    size_t next = pos;
    while (pos < t.size() && is_white_space(next_scalar(t, next))) pos = next;
    if (pos == first_end) {
      out.append(t, at, pos - at);
    } else {
      out += ' ';
    }
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const bool space = is_white_space(next_scalar(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// `separator` must not be empty, or `start` would never advance. "a--b" split on "-" gives "a", ""
// and "b", and empty text gives one empty piece.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + separator.size();
  }
}

int roman_numeral_value(std::string_view word) {
  static constexpr std::string_view kNumerals[] = {
      "i",   "ii",   "iii",   "iv",   "v",   "vi",   "vii",   "viii",   "ix",   "x",
      "xi",  "xii",  "xiii",  "xiv",  "xv",  "xvi",  "xvii",  "xviii",  "xix",  "xx",
      "xxi", "xxii", "xxiii", "xxiv", "xxv", "xxvi", "xxvii", "xxviii", "xxix", "xxx"};
  for (size_t i = 0; i < std::size(kNumerals); ++i) {
    // The position gives the value, so the table must stay in order without gaps: "iv" at index 3
    // is 4.
    if (kNumerals[i] == word) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace velmora

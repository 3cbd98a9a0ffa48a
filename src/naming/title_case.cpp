/*
 * Sets text in title case one word at a time, using each word's index and the word count to tell
 * inner words from outer ones. title_case_word tries its rules from fixed spellings down to plain
 * capitalisation, and the first that fits wins, so their order decides the outcome. fix_case
 * stands in front and decides whether the given casing is kept instead.
 */
#include "naming/title_case.h"

#include <algorithm>
#include <array>

#include "naming/text.h"
#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

// "as" stands twice in the list; only membership is asked.
constexpr std::array<std::string_view, 42> kSmallWords = {
    "a",   "an",  "and", "as", "at",  "but", "by",  "for",   "in", "of",  "on",
    "or",  "the", "to",  "vs", "vs.", "x",   "de",  "da",    "do", "das", "dos",
    "e",   "o",   "os",  "as", "no",  "na",  "nos", "nas",   "em", "com", "pra",
    "pro", "y",   "el",  "la", "los", "las", "del", "feat.", "ft."};

constexpr std::array<std::string_view, 15> kCapitalCores = {
    "dj", "mc", "ii", "iv", "uk", "bh", "rj", "sp", "ep", "lp", "tv", "vip", "iii", "usa", "nyc"};

// Abbreviations that read as words, never put in capitals by the consonant rule.
constexpr std::array<std::string_view, 7> kNeverCapitals = {"mr", "ms", "dr", "st",
                                                            "vs", "pt", "mrs"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Two or three ASCII consonants, such as "bpm" or "prd".
bool is_consonant_abbreviation(std::string_view core) {
  // Counting bytes is enough, as the letters must be ASCII. "y" counts as a vowel, so "nyc" needs
  // its place in kCapitalCores.
  if (core.size() < 2 || core.size() > 3) return false;
  return std::all_of(core.begin(), core.end(), [](char c) {
    return is_ascii_letter(static_cast<unsigned char>(c)) &&
           std::string_view("aeiouyAEIOUY").find(c) == std::string_view::npos;
  });
}

bool mixes_letters_and_digits(std::string_view word) {
  bool digit = false, letter = false;
  for (size_t pos = 0; pos < word.size();) {
    const char32_t c = next_scalar(word, pos);
    digit = digit || is_ascii_digit(c);
    letter = letter || is_letter(c);
  }
  // A leading digit rules the word out: "b2b" keeps its given casing, "3am" goes on to capitalise.
  // The two flags also ensure that front() has a character to read.
  return digit && letter && !is_ascii_digit(static_cast<unsigned char>(word.front()));
}

std::string capitalise(std::string_view lower) {
  std::string out;
  bool next_upper = true;
  for (size_t pos = 0; pos < lower.size();) {
    const size_t at = pos;
    const char32_t c = next_scalar(lower, pos);
    if (next_upper && is_alnum(c)) {
      out += to_upper(lower.substr(at, pos - at));
      next_upper = false;
    } else {
      out.append(lower.substr(at, pos - at));
    }
    // "O'Neil" and "D'Ávila", but "Don't".
    if (c == '(' || c == '-' || c == '/' || c == '[' || (c == '\'' && out.size() <= 2)) {
      // `out` already holds the apostrophe, so two bytes mean one ASCII letter before it: "o'"
      // passes, "don'" does not.
      next_upper = true;
    }
  }
  return out;
}

std::string title_case_word(std::string_view w, size_t i, size_t n) {
  const std::string lower = to_lower(w);
  const std::string_view core =
      trim_if(lower, [](char32_t c) { return !(is_alnum(c) || c == '.'); });
  if (core == "ft" || core == "ft.") return "ft.";
  if (core == "feat" || core == "feat.") return "feat.";
  if (lower == "x" || lower == "&") return lower;
  // This comes before the small-word test, so "vs" has to be in kNeverCapitals or it would turn
  // into "VS".
  if (in(kCapitalCores, core) || (!in(kNeverCapitals, core) && is_consonant_abbreviation(core))) {
    return to_upper(lower);
  }
  // The first and last words are capitalised even when small: "a noite de" becomes "A Noite De".
  if (i > 0 && i + 1 < n && in(kSmallWords, core)) return lower;
  // Looks at `w`, not `lower`, since the given casing is what it returns.
  if (mixes_letters_and_digits(w)) return std::string(w);
  return capitalise(lower);
}

}  // namespace

std::string title_case(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  std::vector<std::string> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    out.push_back(title_case_word(words[i], i, words.size()));
  }
  return join_words(out, " ");
}

std::string fix_case(std::string_view text) {
  size_t letters = 0;
  bool upper = false, lower = false;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_scalar(text, pos);
    if (!is_letter(c)) continue;
    ++letters;
    upper = upper || is_upper(c);
    lower = lower || is_lower(c);
  }
  // Fewer than four letters, all capitals, may be an abbreviation: "ABC" stays, "ABCD" becomes
  // "Abcd". Text with no capital, even text with no letters, goes through title_case.
  if (upper && (letters < 4 || lower)) return collapse_spaces(text);
  return title_case(text);
}

}  // namespace velmora

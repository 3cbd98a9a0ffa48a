/*
 * Reduces free-form tempo and key text to one fixed spelling, or to nothing when any part of the
 * key or the number does not fit. A key is first tried as a number plus a wheel letter, then as a
 * solfège syllable, then as a plain letter. The note forms go on to an accidental and a mode word.
 * Both routes end in key_name, which picks the spelling from a pitch class and a mode. Nothing is
 * kept between calls.
 */
#include "identify/features/tag_forms.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "naming/utf8.h"

namespace velmora {

std::optional<std::string> normalize_bpm(std::string_view text) {
  const std::string_view t = trim_ws(text);
  size_t n = 0;
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == ',' || t[n] == '.')) ++n;
  std::string run(t.substr(0, n));
  size_t points = 0, digits = 0;
  for (char& c : run) {
    if (c == ',') c = '.';
    if (c == '.')
      ++points;
    else
      ++digits;
  }
  // Comma and point both count as the decimal mark, so "128,5 BPM" reads as 128.5 and gives "129",
  // while "1,234.5" has two marks and is refused.
  if (digits == 0 || points > 1) return std::nullopt;
  // from_chars ignores the locale, which the desktop toolkit may have changed.
  float value = 0;
  const std::string padded = run.front() == '.' ? "0" + run : run;
  const auto [end, ec] = std::from_chars(padded.data(), padded.data() + padded.size(), value);
  if (ec != std::errc() || end != padded.data() + padded.size()) return std::nullopt;
  // The range is tested before rounding, so 39.6 is refused although it would round to 40.
  if (!(value >= 40.0f && value <= 300.0f)) return std::nullopt;
  return std::to_string(static_cast<int>(std::round(value)));
}

namespace {

// The root locale keeps the result independent of the user's language, such as Turkish with its
// dotted capital I.
std::string upper_full(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// "+"? digits, 64-bit without overflow.
std::optional<uint64_t> read_unsigned(std::string_view s) {
  // from_chars takes no plus sign, so one is removed by hand; "++8" still fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

std::string key_name(int pitch_class, bool minor) {
  // The remainder of a negative number is negative in C++, so 12 is added: "Cb" arrives as -1 and
  // becomes 11, B.
  const int pc = ((pitch_class % 12) + 12) % 12;
  return minor ? kMinorKeyNames[static_cast<size_t>(pc)] : kMajorKeyNames[static_cast<size_t>(pc)];
}

// Camelot n: major (7n + 4) mod 12, minor (7n + 1) mod 12.
std::string camelot(uint64_t n, bool minor) {
  // The caller has already limited n to 1–12. For 8, minor gives 57 mod 12 = 9, Am, and major
  // gives 60 mod 12 = 0, C.
  const int k = static_cast<int>(n);
  return key_name(minor ? 7 * k + 1 : 7 * k + 4, minor);
}

struct NoteName {
  const char* name;
  int pitch_class;
};

constexpr NoteName kSolfege[] = {{"do", 0}, {"re", 2}, {"mi", 4}, {"fa", 5}, {"la", 9}, {"si", 11}};

std::optional<bool> mode_is_minor(std::string_view remainder) {
  const std::string_view r = trim_ws(remainder);
  // Tested before lowercasing, because a capital "M" means major and a small "m" minor.
  if (r.empty() || r == "M") return false;
  std::string m;
  for (char c : r) m += ascii_lower(c);
  while (!m.empty() && m.back() == '.') m.pop_back();
  for (const char* word : {"m", "-", "min", "moll", "minor", "menor"}) {
    if (m == word) return true;
  }
  for (const char* word : {"maj", "dur", "major", "mayor"}) {
    if (m == word) return false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_key(std::string_view text) {
  std::string t(trim_ws(text));
  for (const auto& [from, to] : {std::pair{"\u266F", "#"}, std::pair{"\u266D", "b"}}) {
    for (size_t at; (at = t.find(from)) != std::string::npos;)
      t.replace(at, std::string_view(from).size(), to);
  }
  if (t.empty()) return std::nullopt;

  // Camelot ("8A") and Open Key ("1m") codes.
  const std::string upper = upper_full(t);
  const char last = upper.back();
  if (last == 'A' || last == 'B' || last == 'D' || last == 'M') {
    // Only a number may stand before the last letter: "Dm" also ends in M, but "D" is no number,
    // so it goes on to the note names.
    if (auto n = read_unsigned(trim_ws(std::string_view(upper).substr(0, upper.size() - 1)))) {
      if (*n < 1 || *n > 12) return std::nullopt;
      if (last == 'A' || last == 'B') return camelot(*n, last == 'A');
      // Open Key runs seven steps behind Camelot: 1 becomes 8, 5 becomes 12, and 6 wraps to 1.
      const uint64_t c = *n < 6 ? *n + 7 : *n - 5;
      return camelot(c, last == 'M');
    }
  }

  int pitch_class = -1;
  std::string_view rest;
  // Syllables go before letters, or "Do" and "Fa" would be taken for D and F with an unknown mode.
  // "Sol" has three letters, so it is handled apart from the table.
  if (t.size() >= 3 && starts_with_nocase(t, "sol")) {
    pitch_class = 7;
    rest = std::string_view(t).substr(3);
  } else if (t.size() >= 2) {
    for (const auto& s : kSolfege) {
      if (starts_with_nocase(t, s.name)) {
        pitch_class = s.pitch_class;
        rest = std::string_view(t).substr(2);
        break;
      }
    }
  }
  if (pitch_class < 0) {
    static constexpr int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    const char letter = ascii_lower(t[0]);
    if (letter < 'a' || letter > 'g') return std::nullopt;
    pitch_class = kLetters[letter - 'a'];
    rest = std::string_view(t).substr(1);
  }
  if (!rest.empty() && rest.front() == 'b') {
    --pitch_class;
    rest.remove_prefix(1);
  } else if (!rest.empty() && rest.front() == '#') {
    ++pitch_class;
    rest.remove_prefix(1);
  }
  const auto minor = mode_is_minor(rest);
  if (!minor) return std::nullopt;
  return key_name(pitch_class, *minor);
}

}  // namespace velmora

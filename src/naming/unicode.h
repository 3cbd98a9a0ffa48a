#pragma once
// Character properties and whole-text mappings on ICU, always with the root locale so
// that the user's locale (Turkish dotted i, for one) never changes a result.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Alphabetic, or a number of category Nd, Nl or No.
bool is_alnum(char32_t c);
bool is_letter(char32_t c);
// General category Mn, Mc or Me.
bool is_mark(char32_t c);
bool is_upper(char32_t c);
bool is_lower(char32_t c);

// Full case mappings of the whole text (one character may become several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The full lower case of a valid UTF-8 text, with where each of its byte offsets came from:
// `source[i]` is the offset in the given text of offset i of `text` (one past its end
// included), or npos when i falls inside what one character was mapped to.
struct LoweredText {
  std::string text;
  std::vector<size_t> source;
};
LoweredText to_lower_mapped(std::string_view valid);
// Canonical decomposition (NFD, not NFKD).
std::string to_nfd(std::string_view text);

// Invalid bytes become U+FFFD, so later steps only ever see well-formed UTF-8.
std::string valid_utf8(std::string_view text);

size_t char_count(std::string_view text);

}  // namespace velmora

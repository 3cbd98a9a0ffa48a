#pragma once
// UTF-8 and Unicode White_Space helpers shared by every text rule of the back end.
// Lengths "in characters" count Unicode scalar values.

#include <string>
#include <string_view>

namespace velmora {

bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar at `pos` and advances past it. Invalid bytes decode as U+FFFD, one byte each.
// Names are mostly ASCII and every rule walks them scalar by scalar: that case stays inline.
char32_t next_multibyte_scalar(std::string_view text, size_t& pos);
inline char32_t next_scalar(std::string_view text, size_t& pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  return next_multibyte_scalar(text, pos);
}
void append_utf8(std::string& out, char32_t c);
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_white_space_beyond_ascii(char32_t c);
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return is_white_space_beyond_ascii(c);
}

// `text` without the scalars at either end for which `drop` holds.
template <typename Pred>
std::string_view trim_if(std::string_view text, Pred drop) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!drop(next_scalar(text, next))) break;
    start = next;
  }
  // An ASCII byte is a scalar of its own wherever it stands, so the end can be looked for
  // from the back; only what lies before the last other byte needs a walk from the front.
  size_t end = text.size();
  while (end > start && static_cast<unsigned char>(text[end - 1]) < 0x80) {
    if (!drop(static_cast<char32_t>(text[end - 1]))) return text.substr(start, end - start);
    --end;
  }
  size_t kept = start;  // one past the last kept scalar
  for (size_t pos = start; pos < end;) {
    if (!drop(next_scalar(text, pos))) kept = pos;
  }
  return text.substr(start, kept - start);
}

std::string_view trim_ws(std::string_view text);
bool is_blank(std::string_view text);

// A-Z to a-z only: for extensions and other ASCII keys.
std::string ascii_lower(std::string_view text);

}  // namespace velmora

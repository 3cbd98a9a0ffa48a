#pragma once
// UTF-8 and Unicode White_Space helpers shared by every text rule of the back end.
// Lengths "in characters" count Unicode scalar values.

#include <string>
#include <string_view>

namespace velmora {

bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar at `pos` and advances past it. Invalid bytes decode as U+FFFD, one byte each.
char32_t next_scalar(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the scalars at either end for which `drop` holds.
template <typename Pred>
std::string_view trim_if(std::string_view text, Pred drop) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!drop(next_scalar(text, next))) break;
    start = next;
  }
  size_t end = start;  // one past the last kept scalar
  for (size_t pos = start; pos < text.size();) {
    if (!drop(next_scalar(text, pos))) end = pos;
  }
  return text.substr(start, end - start);
}

std::string_view trim_ws(std::string_view text);
bool is_blank(std::string_view text);

// A-Z to a-z only: for extensions and other ASCII keys.
std::string ascii_lower(std::string_view text);

}  // namespace velmora

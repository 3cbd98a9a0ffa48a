/*
 * Checks, decodes and encodes UTF-8 by hand, with white-space trimming and ASCII lower-casing
 * beside it. One routine judges whether the bytes at an offset form a well-formed sequence.
 * Validation stops at its first refusal, while decoding turns a refusal into U+FFFD and moves on
 * one byte, so a walk over a text always ends. No state is kept between calls: the position
 * belongs to the caller and is advanced by reference.
 */
#include "naming/utf8.h"

namespace velmora {

namespace {

// Length of a well-formed sequence starting at `i`, or 0 when the bytes there are not one.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The second byte's range narrows to refuse overlong forms: E0 80 80 would spell U+0000 in
    // three bytes, so after E0 it starts at A0, which gives U+0800.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would go past it.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must stand before the reads below: a sequence cut short by the end of the text is refused, not
  // read past.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t next_multibyte_scalar(std::string_view text, size_t& pos) {
  const size_t n = sequence_length(text, pos);
  if (n == 0) {
    // Skips one byte only, so what follows a bad byte is still read: C3 41 gives U+FFFD, then "A".
    ++pos;
    return U'\uFFFD';
  }
  const auto b = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k]));
  };
  char32_t c = 0;
  switch (n) {
    case 1:
      c = b(0);
      break;
    case 2:
      // C3 A9 gives (03 << 6) | 29 = E9, "é".
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    default:
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  pos += n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  // Each scalar takes at least one byte, so the byte count is always room enough.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out += next_scalar(text, pos);
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_white_space_beyond_ascii(char32_t c) {
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_ws(std::string_view text) {
  return trim_if(text, [](char32_t c) { return is_white_space(c); });
}

bool is_blank(std::string_view text) {
  return trim_ws(text).empty();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters are 0x80 or above and never fall within A-Z, so they pass
  // unchanged.
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace velmora

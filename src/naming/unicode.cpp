/*
 * Classifies characters and changes case or normal form through ICU, with shortcuts that skip it
 * for ASCII. The plain string conversions share map_utf8, which repairs the input before ICU sees
 * it and returns the repaired text if ICU fails, so callers get no error. to_lower_mapped calls
 * ICU itself because it also records where each lowered piece came from.
 */
#include "naming/unicode.h"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr const char* kRootLocale = "";

bool in_categories(char32_t c, uint32_t mask) {
  return (U_MASK(u_charType(static_cast<UChar32>(c))) & mask) != 0;
}

template <typename Map>
std::string map_utf8(std::string_view text, Map map) {
  const std::string valid = valid_utf8(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  // ICU calls do nothing when handed a failure code, so `status` has to start as success.
  UErrorCode status = U_ZERO_ERROR;
  map(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, status);
  // ICU fails here only on allocation failure or over-long input: keep the text as it was.
  return U_SUCCESS(status) ? out : valid;
}

// Most names are ASCII, where ICU's answers are the plain ones: decomposition leaves
// every character alone, case changes only A-Z and a-z, and the letters are A-Z and a-z.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}

bool is_ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_ascii_upper(c) || is_ascii_lower(c) || (c >= '0' && c <= '9');
  // Numerals outside ASCII count too, so "²" and "½" stay inside words, though is_letter refuses
  // them.
  return u_isUAlphabetic(static_cast<UChar32>(c)) ||
         in_categories(c, U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK);
}

bool is_letter(char32_t c) {
  if (c < 0x80) return is_ascii_upper(c) || is_ascii_lower(c);
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_mark(char32_t c) {
  return c >= 0x80 && in_categories(c, U_GC_M_MASK);
}

bool is_upper(char32_t c) {
  if (c < 0x80) return is_ascii_upper(c);
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lower(char32_t c) {
  if (c < 0x80) return is_ascii_lower(c);
  return u_isULowercase(static_cast<UChar32>(c));
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  // The result can differ in length from the input, so offsets do not carry over; to_lower_mapped
  // is there for callers that need them.
  return map_utf8(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, s, sink, nullptr, status);
  });
}

// `source[i]` is the offset in `valid` that byte `i` of the lowered text comes from, or npos
// inside a changed piece after its first byte; one extra entry maps end to end. "aÉb" gives 0, 1,
// npos, 3, 4. `valid` must already be UTF-8, as nothing repairs it here.
LoweredText to_lower_mapped(std::string_view valid) {
  LoweredText out;
  icu::StringByteSink<std::string> sink(&out.text, static_cast<int32_t>(valid.size()));
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower(kRootLocale, 0,
                            icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                            sink, &edits, status);
  if (U_FAILURE(status)) out.text.assign(valid);
  out.source.assign(out.text.size() + 1, std::string::npos);
  out.source[out.text.size()] = valid.size();
  if (U_FAILURE(status)) {
    // The text is the input itself here, so each byte maps to its own offset.
    for (size_t i = 0; i < valid.size(); ++i) out.source[i] = i;
    return out;
  }
  for (icu::Edits::Iterator it = edits.getFineIterator(); it.next(status);) {
    const auto from = static_cast<size_t>(it.sourceIndex());
    const auto to = static_cast<size_t>(it.destinationIndex());
    if (it.hasChange()) {
      out.source[to] = from;
    } else {
      // Unchanged spans map byte by byte, continuation bytes included.
      for (size_t i = 0; i < static_cast<size_t>(it.oldLength()); ++i)
        out.source[to + i] = from + i;
    }
  }
  return out;
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      c = is_ascii_lower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
  }
  // Upper case can have more letters: "ß" becomes "SS".
  return map_utf8(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, s, sink, nullptr, status);
  });
}

std::string to_nfd(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return map_utf8(text, [](icu::StringPiece s, icu::ByteSink& sink, UErrorCode& status) {
    // The instance belongs to ICU and must not be deleted. A failure to get it stays in `status`,
    // and map_utf8 then returns the text undecomposed.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) nfd->normalizeUTF8(0, s, sink, nullptr, status);
  });
}

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t pos = 0; pos < text.size();) append_utf8(out, next_scalar(text, pos));
  return out;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Counts code points, so "é" is one when precomposed and two when decomposed.
  for (size_t pos = 0; pos < text.size(); ++n) next_scalar(text, pos);
  return n;
}

}  // namespace velmora

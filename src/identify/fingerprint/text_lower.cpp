/*
 * Decodes the UTF-8 text into ICU's UTF-16 string, lowers it there and appends the result as
 * UTF-8.
 */
#include "identify/fingerprint/text_lower.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora {

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace velmora

#pragma once
// Title case with the conventions of music credits in Portuguese, Spanish and English.

#include <string>
#include <string_view>

namespace velmora {

// Word by word: small words lower case inside, "ft."/"feat.", DJ, MC and short consonant
// abbreviations in capitals, letters with digits as given, capitals after "(", "-", "/", "[".
std::string title_case(std::string_view text);

// Text that already mixes cases, and short all-capital text, keeps its casing (spaces tidied);
// everything else goes through title_case.
std::string fix_case(std::string_view text);

}  // namespace velmora

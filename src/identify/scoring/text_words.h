#pragma once
// What similarity scores cannot see in two titles or artists: that their numbers differ.
#include <string_view>

namespace velmora {

// True when both folded texts carry numbers (digit runs, "01" equal to "1"; a roman numeral
// up to XXX right after "part", "pt", "vol", "volume" or "op") and neither text's numbers are
// all among the other's.
bool numbers_differ(std::string_view a, std::string_view b);

}  // namespace velmora

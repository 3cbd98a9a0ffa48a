#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Full Unicode lower case, independent of locale; invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace velmora

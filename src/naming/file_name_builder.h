#pragma once
// The file name a track gets from the user's naming pattern and its tags.

#include <optional>
#include <string>
#include <string_view>

#include "state/records.h"

namespace velmora {

// The name with its extension and without any folder; none when the tags lack an artist
// or a title, or when nothing usable is left after cleaning. The result never holds a path
// separator, a character Windows forbids, a leading dot or a trailing dot or space, is never
// a reserved device name, and fits a 255-byte file name with room for a " (n)" numbering.
std::optional<std::string> build_file_name(std::string_view pattern, const TagData& tags,
                                           std::string_view ext);

}  // namespace velmora

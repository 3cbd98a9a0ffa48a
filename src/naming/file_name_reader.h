#pragma once
// Who and what a music file is, read from its name alone.

#include <string_view>

#include "naming/name_reading.h"

namespace velmora {

// `stem` is the file name without its extension. Never fails.
FileNameParse parse_file_name(std::string_view stem);

// Stable: equal scores keep the order in which they were made.
void sort_readings(std::vector<NameReading>& readings);

bool looks_like_video_id(std::string_view candidate);

}  // namespace velmora

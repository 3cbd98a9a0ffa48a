#pragma once
// Names whose sides are separated by " - ", and how much a text looks like an artist.

#include <string_view>

#include "naming/name_reading.h"

namespace velmora {

// Higher means more like an artist name; between -1.15 and 1.0, not clamped.
float artist_likeness(std::string_view text);

// One reading, or a main and a swapped one when there are exactly two sides.
FileNameParse read_dash_separated(std::string_view text);

}  // namespace velmora

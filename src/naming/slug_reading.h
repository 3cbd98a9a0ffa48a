#pragma once
// Names made of lower-case words joined by "-", with nothing between artist and title.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "naming/name_reading.h"

namespace velmora {

struct Credit {
  std::string name;  // in title case
  bool featured = false;
};

FileNameParse read_slug(std::string_view text);

// The run of DJ/MC credits that begins at `start` in folded words, and the index after it.
std::pair<std::vector<Credit>, size_t> dj_mc_credits(const std::vector<std::string>& words,
                                                     size_t start, bool at_start);
// The first credit not marked as featured is the artist; the others are featured.
std::pair<OptText, OptText> credits_to_artist(const std::vector<Credit>& credits);

}  // namespace velmora

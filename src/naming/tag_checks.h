#pragma once
// Judging artist and title texts found in a file's tags.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "state/records.h"

namespace velmora {

// Why the tag text cannot be trusted, as a Spanish sentence that starts with `label`
// ("Artista" or "Título"); none when it looks usable.
std::optional<std::string> tag_junk_reason(std::string_view value, std::string_view label);

// Folded (artist, title) pairs already seen; an absent text counts as empty.
using SeenPairs = std::set<std::pair<std::string, std::string>>;

// True when the pair was new and has been added.
bool insert_seen_pair(SeenPairs& seen, const OptText& artist, const OptText& title);

}  // namespace velmora

#pragma once
// Hand edits of a session track's proposal: the cleaning of each field and how an
// edit marks the track.

#include <string>
#include <string_view>
#include <vector>

#include "state/records.h"

namespace velmora {

// Every field trimmed of white space, a blank one made absent; bpm and key in their
// normal form when they read as one, otherwise as trimmed.
TagData clean_proposal(TagData proposed);

// Appends the text unless the list already holds it exactly.
void add_once(std::vector<std::string>& list, std::string_view text);

// Puts a cleaned proposal into the track and marks every field it changes (clearing one
// too) as set by hand; false when it equals the current one, and then nothing changes.
// The proposed file name is left to the caller.
bool apply_proposal(Track& track, TagData cleaned);

}  // namespace velmora

#pragma once
// Building the items of one tag from a plan's TagData: what each field becomes, and
// the rules for BPM, key, year and track number. Pure: no file is touched.

#include <taglib/tpropertymap.h>

#include "commands_session/tags/audio_file.h"
#include "state/records.h"

namespace velmora {

// The tag's items with the plan written over them; items the plan has no field for
// stay as they were.
TagLib::PropertyMap build_items(TagLib::PropertyMap items, const TagData& plan, TagKind kind);

}  // namespace velmora

#pragma once
// TagLib 1.13 parses MP4 atoms recursively with no depth limit: a file of a few
// hundred thousand nested "moov" atoms overflows the stack. This walks the atoms
// the way TagLib will, without recursion, so such a file is refused first.

#include <taglib/tiostream.h>

namespace velmora {

// Whether no chain of container atoms TagLib would enter is deeper than real files get.
bool mp4_nesting_is_sane(TagLib::IOStream* stream);

}  // namespace velmora

#pragma once
// How an MP4 file locates its audio. TagLib 1.13 rewrites the offsets of a plain
// file's sample tables when its tag grows, but a fragmented file's are not all
// rewritten: fragments that give their data's place in the file end up pointing at
// the wrong bytes, and the fragment index (mfra) at the wrong fragments.

#include <taglib/tiostream.h>

namespace velmora {

// Whether the audio lies in movie fragments: a top-level "moof", or "mvex" in "moov".
bool mp4_is_fragmented(TagLib::IOStream* stream);

}  // namespace velmora

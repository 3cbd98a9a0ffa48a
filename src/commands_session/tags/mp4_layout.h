#pragma once
// How an MP4 file locates its audio. TagLib 1.13 rewrites the offsets of a plain
// file's sample tables when its tag grows, but not those a fragmented file's movie
// fragments and their index give: after a write there they point at the wrong bytes.

#include <taglib/tiostream.h>

namespace velmora {

// Whether the audio lies in movie fragments: a top-level "moof", or "mvex" in "moov".
bool mp4_is_fragmented(TagLib::IOStream* stream);

}  // namespace velmora

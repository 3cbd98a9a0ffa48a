#pragma once
// TagLib 1.13 parses the frames embedded in ID3v2 chapter frames (CHAP, CTOC) by
// recursion: a tag of some ten thousand nested chapters overflows the stack. This
// walks a tag's frames the way TagLib will, without recursion, before it parses them.

#include <taglib/tbytevector.h>

namespace velmora {

// Whether the tag (its 10-byte header and the body that follows) nests chapter
// frames no deeper than real files do.
bool id3v2_chapters_are_sane(const TagLib::ByteVector& header, const TagLib::ByteVector& body);

}  // namespace velmora

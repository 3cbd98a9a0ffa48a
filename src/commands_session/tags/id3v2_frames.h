#pragma once
// The frames of an ID3v2 tag as its bytes lay them out, read the way other readers
// (mutagen, FFmpeg) read them. TagLib 1.13 ends a tag at an empty frame and misreads
// the size of a version 2.3 extended header, so that the frames after either are
// hidden from the reader and dropped by the next write.

#include <taglib/tbytevector.h>

namespace velmora {

// What a frame header says (versions 3 and 4: 10 bytes; version 2: 6 bytes, no flags).
struct Id3v2FrameHead {
  TagLib::ByteVector id;
  unsigned int size = 0;  // of the data after the header
  bool compressed = false, encrypted = false, unsynchronised = false;
  bool grouped = false, length_field = false;
  // Frames to be dropped when the tag is altered, as the writer of the file asked.
  bool discard_on_change = false;
};

unsigned int id3v2_frame_header_size(unsigned int version);
bool id3v2_valid_frame_id(const TagLib::ByteVector& id, unsigned int version);
// The header at the start of `d`, which runs to the end of the tag: the frame after
// it tells a version 4 size written without synchsafe bytes, as iTunes writes them.
Id3v2FrameHead id3v2_frame_head(const TagLib::ByteVector& d, unsigned int version);

// Where the first frame starts in a tag body (its unsynchronisation undone in
// versions 2 and 3): past the extended header, which version 2.3 sizes without its
// own 4 size bytes and version 2.4 with them. Past the end when it does not fit.
unsigned int id3v2_frames_start(const TagLib::ByteVector& body, unsigned int version,
                                bool extended_header);

// The tag body as TagLib is to read it, the same length: a version 2.3 extended
// header's size as TagLib reads it, and empty frames taken out (they hold nothing),
// their room added to the padding.
void id3v2_reach_every_frame(const TagLib::ByteVector& header, TagLib::ByteVector& body);

}  // namespace velmora

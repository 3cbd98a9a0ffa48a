/*
 * Hops from atom header to atom header through the top level of an MP4 stream, and through the
 * direct children of each moov, until one marks the file as fragmented. A header that cannot be
 * read ends only the walk it occurs in.
 */
#include "commands_session/tags/mp4_layout.h"

namespace velmora {

namespace {

struct Atom {
  long end = 0;   // clamped to the file
  long body = 0;  // after its header
  TagLib::ByteVector name;
};

// The atom at pos, or none when no whole header is there.
bool read_atom(TagLib::IOStream* s, long pos, long size, Atom& out) {
  if (pos + 8 > size) return false;
  s->seek(pos);
  const TagLib::ByteVector head = s->readBlock(16);
  if (head.size() < 8) return false;
  long long length = head.toUInt(0, true);
  out.body = pos + 8;
  if (length == 1) {
    if (head.size() < 16) return false;
    length = head.toLongLong(8, true);
    out.body += 8;
  } else if (length == 0) {
    length = size - pos;
  }
  // A length must cover its own header, 8 or 16 bytes, so every step of a walk moves forward.
  if (length < out.body - pos) return false;
  out.end = length > size - pos ? size : pos + static_cast<long>(length);
  out.name = head.mid(4, 4);
  return true;
}

}  // namespace

bool mp4_is_fragmented(TagLib::IOStream* s) {
  const long size = s->length();
  Atom top;
  for (long pos = 0; read_atom(s, pos, size, top); pos = top.end) {
    if (top.name == "moof") return true;
    if (top.name != "moov") continue;
    Atom child;
    // Passing the moov's end as the size clamps an oversized child to its parent.
    for (long at = top.body; at < top.end && read_atom(s, at, top.end, child); at = child.end) {
      if (child.name == "mvex") return true;
    }
  }
  return false;
}

}  // namespace velmora

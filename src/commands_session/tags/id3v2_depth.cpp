#include "commands_session/tags/id3v2_depth.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>

#include <vector>

#include "commands_session/tags/id3v2_frames.h"

namespace velmora {

namespace {

using TagLib::ByteVector;

// Real files put a title or a picture inside a chapter, not chapters in chapters.
constexpr size_t kMaxDepth = 16;
constexpr unsigned int kFrameHeader = 10;  // versions 3 and 4

struct Level {
  ByteVector data;  // frames from `pos` on
  unsigned int pos = 0;
};

// Past a NUL-terminated text; the end when there is no NUL.
unsigned int after_text(const ByteVector& d, unsigned int pos) {
  const int zero = d.find('\0', pos);
  return zero < 0 ? d.size() : static_cast<unsigned int>(zero) + 1;
}

// Where a chapter frame's embedded frames start within its field data.
unsigned int embedded_start(const ByteVector& id, const ByteVector& field) {
  unsigned int pos = after_text(field, 0);
  if (id == "CHAP") return pos + 16;  // start and end times and offsets
  if (pos + 2 > field.size()) return field.size();
  unsigned int entries = static_cast<unsigned char>(field[pos + 1]);
  pos += 2;  // flags, entry count
  while (entries-- > 0 && pos < field.size()) pos = after_text(field, pos);
  return pos;
}

}  // namespace

bool id3v2_chapters_are_sane(const ByteVector& header_bytes, const ByteVector& body) {
  TagLib::ID3v2::Header header(header_bytes);
  const unsigned int version = header.majorVersion();
  if (version < 3 || version > 4) return true;  // version 2 has no chapter frames
  ByteVector data = body;
  if (header.unsynchronisation() && version == 3) data = TagLib::ID3v2::SynchData::decode(data);
  // Read after id3v2_reach_every_frame, so as TagLib will read it.
  std::vector<Level> levels{{data, id3v2_frames_start(data, 4, header.extendedHeader())}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.pos + kFrameHeader > level.data.size()) {
      levels.pop_back();
      continue;
    }
    const ByteVector rest = level.data.mid(level.pos);
    const Id3v2FrameHead frame = id3v2_frame_head(rest, version);
    if (frame.size == 0 || frame.size > rest.size()) {
      levels.pop_back();  // TagLib stops reading this level here too
      continue;
    }
    level.pos += frame.size + kFrameHeader;
    if (frame.id != "CHAP" && frame.id != "CTOC") continue;
    if (frame.encrypted) continue;       // kept as an unknown frame, not parsed
    if (frame.compressed) return false;  // what it embeds cannot be seen
    ByteVector field = rest.mid(kFrameHeader, frame.size);
    if (frame.length_field) field = field.mid(4);
    if (version == 4 && (frame.unsynchronised || header.unsynchronisation()))
      field = TagLib::ID3v2::SynchData::decode(field);
    if (levels.size() >= kMaxDepth) return false;
    const unsigned int embedded = embedded_start(frame.id, field);
    levels.push_back({field, embedded});  // `level` is not used past this point
  }
  return true;
}

}  // namespace velmora

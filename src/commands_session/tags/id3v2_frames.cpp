#include "commands_session/tags/id3v2_frames.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>

namespace velmora {

namespace {

using TagLib::ByteVector;

ByteVector synchsafe(unsigned int n) {
  return TagLib::ID3v2::SynchData::fromUInt(n);
}

}  // namespace

unsigned int id3v2_frame_header_size(unsigned int version) {
  return version < 3 ? 6 : 10;
}

bool id3v2_valid_frame_id(const ByteVector& id, unsigned int version) {
  if (id.size() != (version < 3 ? 3U : 4U)) return false;
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Id3v2FrameHead id3v2_frame_head(const ByteVector& d, unsigned int version) {
  Id3v2FrameHead h;
  if (version < 3) {
    h.id = d.mid(0, 3);
    h.size = d.size() >= 6 ? d.toUInt(3, 3, true) : 0;
    return h;
  }
  h.id = d.mid(0, 4);
  if (d.size() < 10) return h;
  const auto status = static_cast<unsigned char>(d[8]);
  const auto format = static_cast<unsigned char>(d[9]);
  if (version == 3) {
    h.size = d.toUInt(4U);
    h.discard_on_change = status & 0x80;
    h.compressed = format & 0x80;
    h.encrypted = format & 0x40;
    h.grouped = format & 0x20;
    return h;
  }
  h.size = TagLib::ID3v2::SynchData::toUInt(d.mid(4, 4));
  // As TagLib and mutagen do for iTunes, which writes version 4 sizes as plain numbers.
  if (h.size > 127 && !id3v2_valid_frame_id(d.mid(h.size + 10, 4), 4)) {
    const unsigned int plain = d.toUInt(4U);
    if (id3v2_valid_frame_id(d.mid(plain + 10, 4), 4)) h.size = plain;
  }
  h.discard_on_change = status & 0x40;
  h.grouped = format & 0x40;
  h.compressed = format & 0x08;
  h.encrypted = format & 0x04;
  h.unsynchronised = format & 0x02;
  h.length_field = format & 0x01;
  return h;
}

unsigned int id3v2_frames_start(const ByteVector& body, unsigned int version,
                                bool extended_header) {
  if (!extended_header || version < 3) return 0;
  if (body.size() < 4) return body.size();
  const unsigned int size =
      version == 3 ? body.toUInt(0U) : TagLib::ID3v2::SynchData::toUInt(body.mid(0, 4));
  const unsigned int own = version == 3 ? 4 : 0;  // the size field, which 2.3 leaves out
  return size > body.size() - own ? body.size() : size + own;
}

namespace {

// Whole-tag unsynchronisation as versions 2.2 and 2.3 lay it out: a zero after every
// 0xFF that a zero, a byte of 0xE0 or more, or the end follows.
ByteVector unsynchronised(const ByteVector& plain) {
  ByteVector out;
  for (unsigned int i = 0; i < plain.size(); ++i) {
    out.append(plain[i]);
    if (static_cast<unsigned char>(plain[i]) != 0xFF) continue;
    const bool last = i + 1 == plain.size();
    if (last || plain[i + 1] == 0 || static_cast<unsigned char>(plain[i + 1]) >= 0xE0)
      out.append('\0');
  }
  return out;
}

// The frames of a body as TagLib walks them: whether anything changed.
bool reach_in(const TagLib::ID3v2::Header& header, unsigned int version, ByteVector& body) {
  bool changed = false;
  unsigned int pos = 0;
  if (header.extendedHeader()) {
    pos = id3v2_frames_start(body, version, true);
    // TagLib skips as many bytes as the size field read as a version 4 size says.
    if (version == 3 && pos <= body.size()) {
      const ByteVector size = synchsafe(pos);
      for (unsigned int i = 0; i < 4; ++i) {
        changed = changed || body[i] != size[i];
        body[i] = size[i];
      }
    }
  }
  const unsigned int head = id3v2_frame_header_size(version);
  while (pos + head <= body.size() && body[pos] != 0) {
    const Id3v2FrameHead frame = id3v2_frame_head(body.mid(pos), version);
    if (!id3v2_valid_frame_id(frame.id, version) || frame.size > body.size() - pos - head) break;
    if (frame.size > 0) {
      pos += head + frame.size;
      continue;
    }
    ByteVector moved = body.mid(0, pos);
    moved.append(body.mid(pos + head));
    moved.append(ByteVector(head, '\0'));
    body = moved;
    changed = true;
  }
  return changed;
}

}  // namespace

void id3v2_reach_every_frame(const ByteVector& header_bytes, ByteVector& body) {
  const TagLib::ID3v2::Header header(header_bytes);
  const unsigned int version = header.majorVersion();
  if (version < 2 || version > 4) return;
  // In version 2.2 that flag says the tag is compressed, which no reader reads.
  if (version == 2 && header.extendedHeader()) return;
  if (version == 4 || !header.unsynchronisation()) {
    reach_in(header, version, body);
    return;
  }
  // Versions 2.2 and 2.3 unsynchronise the whole body: TagLib walks it undone, so the
  // frames are taken out there and the body unsynchronised again at its own length. Should
  // the zeros that needs no longer fit, the body is left as it was.
  ByteVector plain = TagLib::ID3v2::SynchData::decode(body);
  if (!reach_in(header, version, plain)) return;
  ByteVector again = unsynchronised(plain);
  if (again.size() > body.size()) return;
  again.resize(body.size(), '\0');
  body = again;
}

}  // namespace velmora

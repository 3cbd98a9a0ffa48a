#include "commands_session/tags/audio_bytes.h"

#include <taglib/id3v2header.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <optional>

#include "commands_session/tags/adts_file.h"

namespace velmora {

namespace {

using TagLib::ByteVector;
using TagLib::IOStream;

ByteVector read_at(IOStream* s, long offset, unsigned long size) {
  s->seek(offset);
  return s->readBlock(size);
}

uint32_t u32(const ByteVector& b, unsigned at, bool big_endian) {
  return b.toUInt(at, big_endian);
}

// The length of an ID3v2 tag at the offset, 0 when there is none.
long id3v2_size_at(IOStream* s, long offset) {
  const ByteVector head = read_at(s, offset, TagLib::ID3v2::Header::size());
  if (head.size() < TagLib::ID3v2::Header::size() || !head.startsWith("ID3")) return 0;
  return static_cast<long>(TagLib::ID3v2::Header(head).completeTagSize());
}

bool id3v1_at_end(IOStream* s, long length) {
  return length >= 128 && read_at(s, length - 128, 3) == "TAG";
}

struct Chunk {
  long payload = 0;       // offset of the bytes after its header
  uint32_t declared = 0;  // the size its header gives
};

bool plain_chunk_id(const ByteVector& id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// RIFF and AIFF chunks after the 12-byte container header, each padded to an even size.
std::optional<Chunk> find_chunk(IOStream* s, long length, bool big_endian, const char* id) {
  for (long pos = 12; pos + 8 <= length;) {
    const ByteVector head = read_at(s, pos, 8);
    if (head.size() < 8) break;
    const uint32_t size = u32(head, 4, big_endian);
    if (head.mid(0, 4) == id) return Chunk{pos + 8, size};
    pos += 8 + static_cast<long>(size) + (size & 1);
  }
  return std::nullopt;
}

// Whether the bytes from pos on are whole chunks up to the end of the file.
bool chunks_to_end(IOStream* s, long pos, long length, bool big_endian) {
  while (pos + 8 <= length) {
    const ByteVector head = read_at(s, pos, 8);
    if (head.size() < 8 || !plain_chunk_id(head.mid(0, 4))) return false;
    const uint32_t size = u32(head, 4, big_endian);
    pos += 8 + static_cast<long>(size) + (size & 1);
  }
  return pos == length || pos == length + 1;
}

// WAV data or AIFF SSND. A recorder that never patched its header leaves size 0 with
// the samples after it; a cut download a size running past the end: whatever the
// size says, the bytes after the header are what players read.
AudioBytes sample_chunk(IOStream* s, bool big_endian, const char* id, long header_fields) {
  AudioBytes out;
  const long length = s->length();
  const auto chunk = find_chunk(s, length, big_endian, id);
  if (!chunk) return out;
  const long available = length - chunk->payload;
  const long declared = static_cast<long>(chunk->declared);
  if (declared > available || (declared <= header_fields &&
                               !chunks_to_end(s, chunk->payload + declared, length, big_endian))) {
    out.spans.push_back({chunk->payload, available});
  } else if (declared > header_fields) {
    out.spans.push_back({chunk->payload, declared});
  }
  return out;
}

// STREAMINFO as the format requires it: 34 bytes, blocks of 16 samples or more, a
// sample rate.
bool valid_stream_info(const ByteVector& block) {
  if (block.size() != 34) return false;
  const unsigned min_block = block.toUShort(0, true);
  const unsigned max_block = block.toUShort(2, true);
  const uint32_t rate = block.toUInt(10, true) >> 12;
  return min_block >= 16 && max_block >= min_block && rate != 0;
}

AudioBytes flac_bytes(AudioFile& audio) {
  IOStream* s = audio.stream.get();
  AudioBytes out;
  const long length = s->length();
  long pos = audio.file->find("fLaC", id3v2_size_at(s, 0));
  if (pos < 0) return out;
  pos += 4;
  for (bool first = true;; first = false) {
    const ByteVector head = read_at(s, pos, 4);
    if (head.size() < 4) return out;
    const uint32_t size = head.toUInt(1, 3, true);
    if (first &&
        ((head[0] & 0x7F) != 0 || size != 34 || !valid_stream_info(read_at(s, pos + 4, 34))))
      return out;
    pos += 4 + static_cast<long>(size);
    if (head[0] & 0x80) break;
  }
  const long end = length - (id3v1_at_end(s, length) ? 128 : 0);
  if (end > pos) out.spans.push_back({pos, end - pos});
  return out;
}

AudioBytes mp4_bytes(IOStream* s) {
  AudioBytes out;
  const long length = s->length();
  for (long pos = 0; pos + 8 <= length;) {
    const ByteVector head = read_at(s, pos, 16);
    if (head.size() < 8) break;
    long size = static_cast<long>(head.toUInt(0, true));
    long header = 8;
    if (size == 1 && head.size() == 16) {
      size = static_cast<long>(head.toLongLong(8, true));
      header = 16;
    } else if (size == 0) {
      size = length - pos;
    }
    if (size < header) break;
    // A 64-bit size may run far past the end: the atom then ends with the file.
    const long end = size > length - pos ? length : pos + size;
    if (head.mid(4, 4) == "mdat" && end > pos + header)
      out.spans.push_back({pos + header, end - pos - header});
    pos = end;
  }
  return out;
}

AudioBytes mpeg_bytes(AudioFile& audio) {
  const long first = static_cast<TagLib::MPEG::File*>(audio.file.get())->firstFrameOffset();
  if (first < 0) return {};
  return {{{first, 1}}};
}

// Between a head ID3v2 tag and the APE tag and ID3v1 tag at the end.
AudioBytes ape_like_bytes(IOStream* s) {
  AudioBytes out;
  const long length = s->length();
  const long start = id3v2_size_at(s, 0);
  long end = length - (id3v1_at_end(s, length) ? 128 : 0);
  const ByteVector footer = end >= 32 ? read_at(s, end - 32, 32) : ByteVector();
  if (footer.startsWith("APETAGEX")) {
    const long size = footer.toUInt(12, false);
    const bool has_header = footer.toUInt(20, false) & 0x80000000u;
    end -= size + (has_header ? 32 : 0);
  }
  if (end > start) out.spans.push_back({start, end - start});
  return out;
}

// The payload bytes of the first page holding audio, after the stream's header packets.
AudioBytes ogg_bytes(IOStream* s, AudioFormat format) {
  AudioBytes out;
  const long length = s->length();
  long headers = format == AudioFormat::ogg_vorbis ? 3 : 2;
  long packets = 0;
  for (long pos = 0; pos + 27 <= length && out.spans.empty();) {
    const ByteVector head = read_at(s, pos, 27);
    if (head.size() < 27 || !head.startsWith("OggS")) break;
    const unsigned segments = static_cast<unsigned char>(head[26]);
    const ByteVector lacing = s->readBlock(segments);
    if (lacing.size() < segments) break;
    long at = pos + 27 + segments;
    if (pos == 0 && format == AudioFormat::ogg_speex)
      headers += read_at(s, at + 68, 4).toUInt(0, false);  // extra_headers
    for (unsigned i = 0; i < segments; ++i) {
      const long lace = static_cast<unsigned char>(lacing[i]);
      const long n = std::min(lace, std::max(0L, length - at));
      if (packets >= headers && n > 0) {
        if (!out.spans.empty() && out.spans.back().offset + out.spans.back().length == at)
          out.spans.back().length += n;
        else
          out.spans.push_back({at, n});
      }
      at += lace;
      if (lace < 255) ++packets;
    }
    pos = at;
  }
  return out;
}

}  // namespace

bool AudioBytes::any() const {
  return std::any_of(spans.begin(), spans.end(), [](const ByteSpan& b) { return b.length > 0; });
}

AudioBytes find_audio_bytes(AudioFile& audio) {
  IOStream* s = audio.stream.get();
  switch (audio.format) {
    case AudioFormat::mpeg:
      return mpeg_bytes(audio);
    case AudioFormat::adts: {
      const auto* f = static_cast<AdtsFile*>(audio.file.get());
      const long end = s->length() - (f->has_id3v1() ? 128 : 0);
      AudioBytes out;
      if (end > f->id3v2_size()) out.spans.push_back({f->id3v2_size(), end - f->id3v2_size()});
      return out;
    }
    case AudioFormat::wav:
      return sample_chunk(s, read_at(s, 0, 4) == "RIFX", "data", 0);
    case AudioFormat::aiff:
      return sample_chunk(s, true, "SSND", 8);  // after its offset and block size fields
    case AudioFormat::flac:
      return flac_bytes(audio);
    case AudioFormat::mp4:
      return mp4_bytes(s);
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
    case AudioFormat::ogg_speex:
      return ogg_bytes(s, audio.format);
    case AudioFormat::ape:
    case AudioFormat::mpc:
    case AudioFormat::wavpack:
      return ape_like_bytes(s);
  }
  return {};
}

}  // namespace velmora

#include "commands_session/tags/chunk_sizes.h"

#include <algorithm>
#include <optional>

#include "commands_session/tags/tag_stream.h"

namespace velmora {

namespace {

using TagLib::ByteVector;

constexpr const char* kUnknownExtent =
    "el archivo declara un tamaño de audio que no cuadra con su contenido; no se toca";

struct Container {
  bool big_endian;
  const char* samples;  // the sample chunk's id
  long fields;          // bytes at the head of its payload that are no samples
};

// A chunk id as writers make them: printable ASCII ("(c) " is AIFF's own).
bool chunk_id(const char* id) {
  return std::all_of(id, id + 4, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

struct Reader {
  FdStream& s;
  bool big;

  ByteVector at(long offset, unsigned long size) {
    s.seek(offset);
    return s.readBlock(size);
  }
  uint32_t u32(const ByteVector& b, unsigned offset) const { return b.toUInt(offset, big); }

  // Whether whole chunks run from pos to the end (a last pad byte may be missing).
  bool chunks_to_end(long pos, long length) {
    if (pos >= length) return false;
    while (pos + 8 <= length) {
      const ByteVector head = at(pos, 8);
      if (head.size() < 8 || !chunk_id(head.data())) return false;
      const uint32_t size = u32(head, 4);
      pos += 8 + static_cast<long>(size) + (size & 1);
    }
    return pos == length || pos == length + 1;
  }

  // Where samples of unknown length end: at the first chunks that run whole to the
  // end of the file, else at the end.
  long samples_end(long from, long length) {
    constexpr long kBlock = 64 * 1024;
    for (long block = from; block + 8 <= length; block += kBlock) {
      const ByteVector bytes = at(block, static_cast<unsigned long>(kBlock + 3));
      for (long i = 0; i + 4 <= static_cast<long>(bytes.size()) && i < kBlock; ++i) {
        if (chunk_id(bytes.data() + i) && chunks_to_end(block + i, length)) return block + i;
      }
    }
    return length;
  }
};

struct Fit {
  long header = 0;          // of the sample chunk
  long size = 0;            // its payload's size, as it will be declared
  bool insert_pad = false;  // the pad byte goes in at the end of the payload
};

// The sample chunk's true size, or none when the declared one is right.
Result<std::optional<Fit>> plan_fit(Reader& r, const Container& c, long length) {
  for (long pos = 12; pos + 8 <= length;) {
    const ByteVector head = r.at(pos, 8);
    if (head.size() < 8) break;
    const uint32_t declared = r.u32(head, 4);
    const long payload = pos + 8;
    if (head.mid(0, 4) != c.samples) {
      pos = payload + static_cast<long>(declared) + (declared & 1);
      continue;
    }
    const long size = static_cast<long>(declared);
    if (size > length - payload || size <= c.fields) {
      // Writers that could not know the size (a pipe, a recorder cut off) and cut
      // files: the samples run up to the chunks that end the file.
      const long end = r.samples_end(payload + c.fields, length);
      if (end - payload == size) return std::optional<Fit>();
      return std::optional<Fit>(Fit{pos, end - payload, end < length});
    }
    const long after = payload + size;
    if (r.chunks_to_end(after + (size & 1), length) || after + (size & 1) >= length) {
      // A last odd chunk without its pad byte gets one, so new chunks start even.
      if ((size & 1) && after == length) return std::optional<Fit>(Fit{pos, size, false});
      return std::optional<Fit>();
    }
    if ((size & 1) && r.chunks_to_end(after, length))
      return std::optional<Fit>(Fit{pos, size, true});
    // Bytes after the samples that are no chunks: more samples a writer forgot to
    // count, or junk; nothing tells which.
    return err(kUnknownExtent);
  }
  return std::optional<Fit>();
}

ByteVector u32_bytes(uint32_t value, bool big) {
  return ByteVector::fromUInt(value, big);
}

// AIFF's COMM frame count, when it promises more whole frames than SSND holds.
// Only for samples stored plain: a compressed AIFC's frames are no fixed size.
void fit_frame_count(Reader& r, long length, long samples, bool aifc) {
  for (long pos = 12; pos + 8 <= length;) {
    const ByteVector head = r.at(pos, 30);
    if (head.size() < 8) return;
    const uint32_t size = r.u32(head, 4);
    if (head.mid(0, 4) == "COMM" && head.size() >= 16) {
      if (aifc) {
        const ByteVector type = head.mid(26, 4);
        if (type != "NONE" && type != "sowt" && type != "twos") return;
      }
      const unsigned channels = head.toUShort(8, true);
      const unsigned bits = head.toUShort(14, true);
      const long frame = static_cast<long>(channels) * ((bits + 7) / 8);
      if (frame == 0) return;
      const uint32_t whole = static_cast<uint32_t>(samples / frame);
      if (r.u32(head, 10) > whole) {
        r.s.seek(pos + 10);
        r.s.writeBlock(u32_bytes(whole, true));
      }
      return;
    }
    pos += 8 + static_cast<long>(size) + (size & 1);
  }
}

}  // namespace

Result<bool> fit_sample_chunk(const std::string& path, AudioFormat format) {
  if (format != AudioFormat::wav && format != AudioFormat::aiff) return false;
  auto opened = open_stream(path, true);
  if (!opened) return Error{opened.error()};
  FdStream& s = **opened;
  Reader r{s, true};
  const ByteVector magic = r.at(0, 12);
  if (magic.size() < 12) return false;
  Container c{true, "SSND", 8};
  if (format == AudioFormat::wav) c = {magic.startsWith("RIFX"), "data", 0};
  r.big = c.big_endian;
  const long length = s.length();
  auto fit = plan_fit(r, c, length);
  if (!fit) return Error{fit.error()};
  if (!*fit) return false;
  const Fit f = **fit;

  s.seek(f.header + 4);
  s.writeBlock(u32_bytes(static_cast<uint32_t>(f.size), c.big_endian));
  const long pad_at = f.header + 8 + f.size;
  if (f.size & 1) {
    if (f.insert_pad) {
      s.insert(ByteVector(1, '\0'), static_cast<unsigned long>(pad_at), 0);
    } else if (pad_at == s.length()) {
      s.seek(pad_at);
      s.writeBlock(ByteVector(1, '\0'));
    }
  }
  s.seek(4);
  s.writeBlock(u32_bytes(static_cast<uint32_t>(s.length() - 8), c.big_endian));
  if (format == AudioFormat::aiff)
    fit_frame_count(r, s.length(), f.size - c.fields, magic.mid(8, 4) == "AIFC");
  if (!s.failure().empty()) return err(s.failure());
  return true;
}

}  // namespace velmora

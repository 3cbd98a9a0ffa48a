/*
 * Reads and saves the tags of raw AAC streams and works out their length by walking the frames.
 * The constructor first measures the tags at both ends, because read_audio needs those bounds to
 * keep tag bytes out of the audio, and a file without a credible first frame becomes invalid. The
 * savers refuse invalid or read-only files. id3v2_size_ and has_id3v1_ describe what is on disk,
 * not what is in memory, and each save updates them so that the next one replaces the right bytes.
 */
#include "commands_session/tags/adts_file.h"

#include <taglib/id3v2header.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <climits>

namespace velmora {

namespace {

// Indexed by the header's four-bit rate field. The zeros mark indexes without a rate, which
// parse_header rejects; this also keeps read_audio from dividing by zero.
constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr long kJunkLimit = 1024;

struct AdtsHeader {
  int sample_rate = 0;
  int channels = 0;
  long frame_length = 0;
  int blocks = 1;
};

// A fixed ADTS header: 12 sync bits, layer 0, a known sample rate, a frame length
// covering at least the header.
bool parse_header(const TagLib::ByteVector& b, unsigned int at, AdtsHeader& out) {
  if (b.size() < at + 7) return false;
  const auto u = [&](unsigned int i) { return static_cast<unsigned char>(b[at + i]); };
  // The mask skips the MPEG version bit and the checksum bit, so F1 and F9 both pass. An MP3
  // header's FB gives F2 and fails on its layer bits.
  if (u(0) != 0xFF || (u(1) & 0xF6) != 0xF0) return false;
  const int rate_index = (u(2) >> 2) & 0x0F;
  out.sample_rate = kSampleRates[rate_index];
  if (out.sample_rate == 0) return false;
  out.channels = ((u(2) & 0x01) << 2) | (u(3) >> 6);
  // The 13-bit length spans three bytes: two bits, eight bits, then three. With low bits 0 in the
  // first, 2E in the second and 7F in the third it is 0 + 368 + 3 = 371 bytes, header included.
  out.frame_length = ((u(3) & 0x03) << 11) | (u(4) << 3) | (u(5) >> 5);
  out.blocks = (u(6) & 0x03) + 1;
  // A set low bit means no checksum; otherwise two checksum bytes follow the seven of the header.
  // A shorter frame length would be impossible, and refusing it also means the frame walk always
  // moves forward.
  const long header_size = (u(1) & 0x01) ? 7 : 9;
  return out.frame_length >= header_size;
}

// Size of an ID3v2 tag starting at offset 0, or 0.
long id3v2_size_at_start(TagLib::IOStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector head = stream->readBlock(TagLib::ID3v2::Header::size());
  if (head.size() < TagLib::ID3v2::Header::size() || !head.startsWith("ID3")) return 0;
  const TagLib::ID3v2::Header header(head);
  if (header.majorVersion() < 2 || header.majorVersion() > 4) return 0;
  return static_cast<long>(header.completeTagSize());
}

// The offset of the first ADTS frame that is followed by another frame (or the end
// of the audio), searched within the first kilobyte after the ID3v2 tag; -1 if none.
// Both frames must lie before the ID3v1 tag: its text may hold anything.
long first_frame(TagLib::IOStream* stream, long start, long audio_end) {
  stream->seek(start);
  // Seven bytes more than the limit, so a header starting at the last allowed offset can still be
  // read whole.
  const TagLib::ByteVector b = stream->readBlock(kJunkLimit + 7);
  for (unsigned int i = 0; start + i + 7 <= audio_end && i + 7 <= b.size() && i <= kJunkLimit;
       ++i) {
    AdtsHeader h;
    if (!parse_header(b, i, h)) continue;
    const long next = start + i + h.frame_length;
    // Accepts a file of one single frame, which has no second header to confirm it.
    if (next == audio_end) return start + i;
    if (next + 7 > audio_end) continue;
    stream->seek(next);
    AdtsHeader h2;
    if (parse_header(stream->readBlock(7), 0, h2) && h2.sample_rate == h.sample_rate)
      return start + i;
  }
  return -1;
}

bool id3v1_at_end(TagLib::IOStream* stream) {
  const long size = stream->length();
  if (size < 128) return false;
  stream->seek(size - 128);
  return stream->readBlock(3) == "TAG";
}

}  // namespace

AdtsFile::AdtsFile(TagLib::IOStream* stream) : TagLib::File(stream), stream_(stream) {
  if (!isOpen()) {
    setValid(false);
    return;
  }
  id3v2_size_ = id3v2_size_at_start(stream);
  if (id3v2_size_ > 0) id3v2_ = std::make_unique<TagLib::ID3v2::Tag>(this, 0);
  has_id3v1_ = id3v1_at_end(stream);
  if (has_id3v1_) id3v1_ = std::make_unique<TagLib::ID3v1::Tag>(this, stream->length() - 128);
  read_audio();
}

AdtsFile::~AdtsFile() = default;

void AdtsFile::read_audio() {
  const long audio_end = length() - (has_id3v1_ ? 128 : 0);
  long offset = first_frame(stream_, id3v2_size_, audio_end);
  if (offset < 0) {
    setValid(false);
    return;
  }
  const long audio_start = offset;
  AdtsHeader first;
  long long samples = 0;
  // Stops at the first bytes that are no header, so damage midway shortens the reported length but
  // keeps the file valid.
  while (offset + 7 <= audio_end) {
    seek(offset);
    AdtsHeader h;
    if (!parse_header(readBlock(7), 0, h)) break;
    if (samples == 0) first = h;
    samples += 1024LL * h.blocks;
    offset += h.frame_length;
  }
  if (samples == 0) {
    setValid(false);
    return;
  }
  // The last frame may claim more bytes than are left, so the end is capped at the audio's.
  const long audio_bytes = std::min(offset, audio_end) - audio_start;
  // Tiny frames claiming four blocks each could push a huge file's length past int.
  const long long ms = std::min<long long>(samples * 1000 / first.sample_rate, INT_MAX);
  const int length_ms = static_cast<int>(ms);
  // Bits per millisecond equal kilobits per second. At 44100 Hz, 100 one-block frames are 102400
  // samples, or 2321 ms; if they take 37150 bytes the rate is 128.
  const int kbps = ms > 0 ? static_cast<int>(audio_bytes * 8LL / ms) : 0;
  properties_ =
      std::make_unique<AdtsProperties>(length_ms, kbps, first.sample_rate, first.channels);
}

TagLib::Tag* AdtsFile::tag() const {
  if (id3v2_) return id3v2_.get();
  if (id3v1_) return id3v1_.get();
  // Creates the empty tag on demand, as callers may expect a tag even from an untagged file.
  // has_id3v2 stays false, since it looks at the size on disk.
  const_cast<AdtsFile*>(this)->id3v2_ = std::make_unique<TagLib::ID3v2::Tag>();
  return id3v2_.get();
}

TagLib::ID3v2::Tag* AdtsFile::id3v2_tag(bool create) {
  if (!id3v2_ && create) id3v2_ = std::make_unique<TagLib::ID3v2::Tag>();
  return id3v2_.get();
}

TagLib::ID3v1::Tag* AdtsFile::id3v1_tag(bool create) {
  if (!id3v1_ && create) id3v1_ = std::make_unique<TagLib::ID3v1::Tag>();
  return id3v1_.get();
}

bool AdtsFile::save_id3v2(TagLib::ID3v2::Version version) {
  if (readOnly() || !isValid()) return false;
  TagLib::ByteVector data;
  if (id3v2_ && !id3v2_->isEmpty()) data = id3v2_->render(version);
  // Replaces the old tag's bytes at the start of the file. Empty data removes the old tag, and
  // with an old size of 0 the new one is put in before the audio.
  insert(data, 0, static_cast<unsigned long>(id3v2_size_));
  id3v2_size_ = data.size();
  return true;
}

bool AdtsFile::save_id3v1() {
  if (readOnly() || !isValid()) return false;
  const bool keep = id3v1_ && !id3v1_->isEmpty();
  // A tag on disk is overwritten where it stands or cut off when now empty; a new one is appended
  // at the end.
  if (has_id3v1_) {
    if (keep) {
      seek(-128, End);
      writeBlock(id3v1_->render());
    } else {
      truncate(length() - 128);
    }
  } else if (keep) {
    seek(0, End);
    writeBlock(id3v1_->render());
  }
  has_id3v1_ = keep;
  return true;
}

bool AdtsFile::save() {
  if (!save_id3v2(TagLib::ID3v2::v4)) return false;
  return !has_id3v1_ || save_id3v1();
}

bool AdtsFile::is_supported(TagLib::IOStream* stream) {
  if (!stream || !stream->isOpen()) return false;
  const long original = stream->tell();
  const long start = id3v2_size_at_start(stream);
  const long audio_end = stream->length() - (id3v1_at_end(stream) ? 128 : 0);
  const bool found = first_frame(stream, start, audio_end) >= 0;
  // Puts the stream back where the caller had it, since the probes above moved it.
  stream->seek(original);
  return found;
}

}  // namespace velmora

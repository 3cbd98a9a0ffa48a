#include "commands_session/tags/audio_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <taglib/aifffile.h>
#include <taglib/wavfile.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "commands_session/tags/audio_bytes.h"

namespace velmora {

namespace {

constexpr int kIoBuffer = 32 * 1024;
// Enough for any real file's decoder to give its first frame.
constexpr int kDecodePackets = 256;

// FFmpeg sizes some buffers from the file's own fields before it reads them (an APE
// tag item may claim 2 GB in a file of a few kilobytes); no real file needs one this
// large. The cap is FFmpeg's, for the whole process.
constexpr size_t kMaxAlloc = 256u << 20;

void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAlloc);
  });
}

// Reads with pread from a position of its own, so a file TagLib holds open keeps
// its offset.
struct FdReader {
  int fd = -1;
  int64_t pos = 0;
  int64_t size = 0;
};

int read_packet(void* opaque, uint8_t* buf, int size) {
  auto* r = static_cast<FdReader*>(opaque);
  for (;;) {
    const ssize_t n = ::pread(r->fd, buf, static_cast<size_t>(size), r->pos);
    if (n > 0) {
      r->pos += n;
      return static_cast<int>(n);
    }
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_to(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<FdReader*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return r->size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += r->pos;
      break;
    case SEEK_END:
      offset += r->size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  r->pos = offset;
  return offset;
}

int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The demuxer of each format TagLib recognises; Musepack has two, left to the probe.
const char* demuxer_name(AudioFormat format) {
  switch (format) {
    case AudioFormat::mp4:
      return "mov";
    case AudioFormat::flac:
      return "flac";
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
    case AudioFormat::ogg_speex:
      return "ogg";
    case AudioFormat::wav:
      return "wav";
    case AudioFormat::aiff:
      return "aiff";
    case AudioFormat::ape:
      return "ape";
    case AudioFormat::mpc:
      return nullptr;
    case AudioFormat::wavpack:
      return "wv";
    case AudioFormat::adts:
      return "aac";
    case AudioFormat::mpeg:
      return "mp3";
  }
  return nullptr;
}

// FFmpeg finds a demuxer or decoder by walking its whole list: once per format and
// codec, not once per file of a scan.
const AVInputFormat* demuxer_of(AudioFormat format) {
  static const auto table = [] {
    std::array<const AVInputFormat*, static_cast<size_t>(AudioFormat::mpeg) + 1> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const char* name = demuxer_name(static_cast<AudioFormat>(i));
      t[i] = name ? av_find_input_format(name) : nullptr;
    }
    return t;
  }();
  return table[static_cast<size_t>(format)];
}

const AVCodec* decoder_of(AVCodecID id) {
  static std::mutex mutex;
  static std::vector<std::pair<AVCodecID, const AVCodec*>> found;
  std::lock_guard lock(mutex);
  for (const auto& [codec, decoder] : found) {
    if (codec == id) return decoder;
  }
  const AVCodec* decoder = avcodec_find_decoder(id);
  found.emplace_back(id, decoder);
  return decoder;
}

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

struct Demuxer {
  FdReader reader;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;

  Demuxer() = default;
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  ~Demuxer() {
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // 0 or FFmpeg's error code.
  // `stored`: packets as the container stores them, not split into frames by a
  // parser, with no timing inferred beyond what the container says.
  int open(int fd, AudioFormat kind, bool stored) {
    quiet_ffmpeg();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    reader = {fd, 0, static_cast<int64_t>(st.st_size)};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer) return AVERROR(ENOMEM);
    io = avio_alloc_context(buffer, kIoBuffer, 0, &reader, read_packet, nullptr, seek_to);
    if (!io) {
      av_free(buffer);
      return AVERROR(ENOMEM);
    }
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    if (!format || !packet) return AVERROR(ENOMEM);
    format->pb = io;
    format->io_open = refuse_nested_open;
    format->protocol_whitelist = av_strdup("none");
    if (stored) format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (!format->protocol_whitelist) return AVERROR(ENOMEM);
    // On failure FFmpeg frees the context itself.
    return avformat_open_input(&format, "", demuxer_of(kind), nullptr);
  }
};

struct StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

void add(XXH3_state_t* ctx, int64_t value) {
  XXH3_128bits_update(ctx, &value, sizeof value);
}

void add_bytes(XXH3_state_t* ctx, const uint8_t* data, size_t size) {
  add(ctx, static_cast<int64_t>(size));
  if (size) XXH3_128bits_update(ctx, data, size);
}

// Vorbis keeps its comment header among the codec's three setup packets: only the
// identification and setup headers say how to decode.
void add_extradata(XXH3_state_t* ctx, const AVCodecParameters* par) {
  const uint8_t* p = par->extradata;
  const size_t n = static_cast<size_t>(par->extradata_size);
  if (par->codec_id != AV_CODEC_ID_VORBIS || n < 3 || p[0] != 2) {
    add_bytes(ctx, p, n);
    return;
  }
  size_t at = 1;
  size_t sizes[2] = {0, 0};
  for (size_t& s : sizes) {
    while (at < n && p[at] == 255) s += p[at++];
    if (at < n) s += p[at++];
  }
  if (at + sizes[0] + sizes[1] > n) {
    add_bytes(ctx, p, n);
    return;
  }
  add_bytes(ctx, p + at, sizes[0]);
  const size_t setup = at + sizes[0] + sizes[1];
  add_bytes(ctx, p + setup, n - setup);
}

void add_stream(XXH3_state_t* ctx, const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  add(ctx, par->codec_id);
  add(ctx, par->sample_rate);
  add(ctx, par->ch_layout.nb_channels);
  add(ctx, par->format);
  add(ctx, par->block_align);
  add(ctx, st->time_base.num);
  add(ctx, st->time_base.den);
  add_extradata(ctx, par);
}

// Where the tags at the end of a file of bare frames begin (an APE tag, then ID3v1):
// the demuxer hands a cut last frame on with the tag bytes after it.
int64_t trailing_tags_start(int fd, int64_t size, AudioFormat format) {
  switch (format) {
    case AudioFormat::mpeg:
    case AudioFormat::adts:
    case AudioFormat::ape:
    case AudioFormat::mpc:
    case AudioFormat::wavpack:
      break;
    default:
      return size;
  }
  const auto read_at = [&](int64_t at, char* into, size_t n) {
    return at >= 0 && ::pread(fd, into, n, at) == static_cast<ssize_t>(n);
  };
  int64_t end = size;
  char tag[3];
  if (read_at(end - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) end -= 128;
  unsigned char footer[32];
  if (read_at(end - 32, reinterpret_cast<char*>(footer), 32) &&
      std::memcmp(footer, "APETAGEX", 8) == 0) {
    const auto le32 = [&](int at) {
      return static_cast<uint32_t>(footer[at]) | static_cast<uint32_t>(footer[at + 1]) << 8 |
             static_cast<uint32_t>(footer[at + 2]) << 16 |
             static_cast<uint32_t>(footer[at + 3]) << 24;
    };
    const int64_t tag_size = le32(12) + ((le32(20) & 0x80000000u) ? 32 : 0);
    if (tag_size <= end) end -= tag_size;
  }
  return end;
}

void add_packet(XXH3_state_t* ctx, int ordinal, const AVPacket* pkt, int64_t audio_end) {
  add(ctx, ordinal);
  add(ctx, pkt->pts);
  add(ctx, pkt->dts);
  add(ctx, pkt->duration);
  add(ctx, pkt->flags & (AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD));
  size_t skip_size = 0;
  const uint8_t* skip = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &skip_size);
  add_bytes(ctx, skip, skip ? skip_size : 0);
  size_t size = static_cast<size_t>(pkt->size);
  if (pkt->pos >= 0 && pkt->pos + pkt->size > audio_end)
    size = pkt->pos >= audio_end ? 0 : static_cast<size_t>(audio_end - pkt->pos);
  add_bytes(ctx, pkt->data, size);
}

// WAV or AIFF samples stored plain: the size of one frame, 0 for any other file.
long plain_frame_size(AudioFile& audio) {
  int channels = 0, bits = 0;
  if (audio.format == AudioFormat::wav) {
    const auto* p = static_cast<TagLib::RIFF::WAV::File*>(audio.file.get())->audioProperties();
    if (!p || (p->format() != 1 && p->format() != 3)) return 0;  // integer or float PCM
    channels = p->channels();
    bits = p->bitsPerSample();
  } else if (audio.format == AudioFormat::aiff) {
    const auto* p = static_cast<TagLib::RIFF::AIFF::File*>(audio.file.get())->audioProperties();
    if (!p || (p->isAiffC() && p->compressionType() != "NONE" && p->compressionType() != "sowt"))
      return 0;
    channels = p->channels();
    bits = p->bitsPerSample();
  }
  return channels > 0 && bits > 0 ? static_cast<long>(channels) * ((bits + 7) / 8) : 0;
}

}  // namespace

bool holds_music(AudioFile& audio) {
  if (const long frame = plain_frame_size(audio)) {
    long bytes = 0;
    for (const ByteSpan& span : find_audio_bytes(audio).spans) bytes += span.length;
    return bytes >= frame;
  }
  return decodes_audio(audio.stream->fd(), audio.format);
}

Result<AudioView> audio_view(const std::string& path, AudioFormat kind) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(std::strerror(errno));
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } closer{fd};

  Demuxer d;
  // The frames a parser would cut follow from the stored packets' bytes alone.
  if (const int rc = d.open(fd, kind, true); rc < 0) return err(av_text(rc));
  std::unique_ptr<XXH3_state_t, StateFree> ctx(XXH3_createState());
  if (!ctx || XXH3_128bits_reset(ctx.get()) != XXH_OK) return err(std::strerror(ENOMEM));

  // Each audio stream's place among the audio streams: a cover added or removed
  // renumbers the streams around them.
  std::vector<int> ordinal(d.format->nb_streams, -1);
  int audio_streams = 0;
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    const AVStream* st = d.format->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    ordinal[i] = audio_streams++;
    add_stream(ctx.get(), st);
  }
  const int64_t audio_end = trailing_tags_start(fd, d.reader.size, kind);
  AudioView view;
  // The demuxer's last word (the end, or damage it stopped at) is part of the view.
  int rc = 0;
  while ((rc = av_read_frame(d.format, d.packet)) >= 0) {
    const int index = d.packet->stream_index;
    // Streams a demuxer adds while reading have no place in the view taken before.
    if (index >= 0 && static_cast<size_t>(index) < ordinal.size() && ordinal[index] >= 0) {
      add_packet(ctx.get(), ordinal[index], d.packet, audio_end);
      ++view.packets;
      view.bytes += static_cast<uint64_t>(d.packet->size);
    }
    av_packet_unref(d.packet);
  }
  add(ctx.get(), rc == AVERROR_EOF ? 0 : 1);
  XXH128_canonical_t sum;
  XXH128_canonicalFromHash(&sum, XXH3_128bits_digest(ctx.get()));
  view.digest.assign(reinterpret_cast<const char*>(sum.digest), sizeof sum.digest);
  return view;
}

bool decodes_audio(int fd, AudioFormat kind) {
  Demuxer d;
  if (d.open(fd, kind, false) < 0) return false;
  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < d.format->nb_streams && !stream; ++i) {
    if (d.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      stream = d.format->streams[i];
  }
  if (!stream) return false;
  const AVCodec* decoder = decoder_of(stream->codecpar->codec_id);
  if (!decoder) return false;
  struct Decoding {
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    AVFrame* frame = av_frame_alloc();
    ~Decoding() {
      av_frame_free(&frame);
      avcodec_free_context(&codec);
    }
  } dec;
  if (!dec.codec || !dec.frame) return false;
  if (avcodec_parameters_to_context(dec.codec, stream->codecpar) < 0) return false;
  dec.codec->pkt_timebase = stream->time_base;
  dec.codec->thread_count = 1;
  if (avcodec_open2(dec.codec, decoder, nullptr) < 0) return false;

  const auto got_samples = [&] {
    while (avcodec_receive_frame(dec.codec, dec.frame) >= 0) {
      const bool some = dec.frame->nb_samples > 0;
      av_frame_unref(dec.frame);
      if (some) return true;
    }
    return false;
  };
  for (int sent = 0; sent < kDecodePackets && av_read_frame(d.format, d.packet) >= 0;) {
    if (d.packet->stream_index == stream->index) {
      ++sent;
      avcodec_send_packet(dec.codec, d.packet);
      if (got_samples()) {
        av_packet_unref(d.packet);
        return true;
      }
    }
    av_packet_unref(d.packet);
  }
  avcodec_send_packet(dec.codec, nullptr);
  return got_samples();
}

}  // namespace velmora

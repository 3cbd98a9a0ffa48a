/*
 * Reads one audio file through FFmpeg and turns its chosen audio stream into interleaved 16-bit
 * samples. open_audio fills an AudioSource step by step (descriptor, custom I/O, demuxer, codec,
 * packet and frame), and the closer releases whatever had been reached when a step fails.
 * decode_audio then works on that same source: it sends the stream's packets to the codec, and
 * drain_frames converts each frame and hands it to the consumer. FFmpeg codes go through classify,
 * whose kind decides whether decoding skips, ends quietly or fails with a text.
 */
#include "identify/fingerprint/decoder.h"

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

#include <cerrno>
#include <mutex>
#include <vector>

#include "identify/fingerprint/samples.h"
#include "identify/fingerprint/text_lower.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr int kReadBuffer = 65536;

// What a failure means depends on where it happens. While reading packets, io and reset end the
// stream quietly and malformed is an error; inside the codec, io and malformed are skipped and
// reset is an error. The kinds unsupported and limit are errors in both places.
enum class Kind { io, malformed, unsupported, limit, reset };

struct AvError {
  Kind kind;
  std::string text;
};

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The table is searched by exact code and the prefix joined to FFmpeg's own text. A code that is
// not listed, such as AVERROR(EIO), becomes io with the bare text, so a new row also changes which
// failures the decoding loops tolerate.
AvError classify(int code) {
  struct Row {
    int code;
    Kind kind;
    const char* prefix;
  };
  static const Row rows[] = {
      {AVERROR_INVALIDDATA, Kind::malformed, "malformed stream: "},
      {AVERROR_BUG, Kind::malformed, "malformed stream: "},
      {AVERROR_PATCHWELCOME, Kind::unsupported, "unsupported feature: "},
      {AVERROR(ENOSYS), Kind::unsupported, "unsupported feature: "},
      {AVERROR_DECODER_NOT_FOUND, Kind::unsupported, "unsupported feature: "},
      {AVERROR(ENOMEM), Kind::limit, "limit reached: "},
  };
  for (const Row& row : rows) {
    if (row.code == code) return {row.kind, row.prefix + av_text(code)};
  }
  if (code == AVERROR_INPUT_CHANGED) return {Kind::reset, "decoder needs to be reset"};
  return {Kind::io, av_text(code)};
}

// The log level is global to the process; call_once sets it a single time even when several
// threads open files at once.
void silence_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg's read callback, where opaque is the address of AudioSource::fd. A short read is fine,
// but the end of the file must be reported as AVERROR_EOF and not as 0. A read interrupted by a
// signal is tried again.
int read_fd(void* opaque, uint8_t* buf, int size) {
  const int fd = *static_cast<int*>(opaque);
  while (true) {
    const ssize_t n = ::read(fd, buf, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_fd(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // With AVSEEK_SIZE FFmpeg asks for the file's size, and the position must not move.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is FFmpeg's own flag, unknown to lseek, so it is masked out to leave the plain
  // SEEK_ value.
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// A playlist or script posing as an audio file (HLS, concat) would make the
// demuxer open the paths and URLs it names: only the file itself is read.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

// Lives on the heap at a fixed address, because the I/O context keeps a pointer to fd; moving the
// owning unique_ptr leaves that pointer valid. The null and -1 defaults mark what has not been
// acquired yet.
struct AudioSource {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
};

// Users go before what they use: the demuxer reads through io, and io through fd. FFmpeg's free
// functions accept null members, so a half-built source can be closed too.
void AudioSourceCloser::operator()(AudioSource* s) const {
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  avcodec_free_context(&s->codec);
  avformat_close_input(&s->format);
  // FFmpeg may have replaced the buffer given at creation, so the current one is freed, and before
  // the context, which does not free it.
  if (s->io) av_freep(&s->io->buffer);
  avio_context_free(&s->io);
  if (s->fd >= 0) ::close(s->fd);
  delete s;
}

std::optional<std::string> extension_hint(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file and not an extension: ".mp3" gives none, while "a.b.MP3"
  // gives "mp3". The name ".." needs its own test, as its last dot is at position 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  const std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return unicode_lower(ext);
}

Result<OpenedAudio> open_audio(const std::string& path) {
  silence_ffmpeg();
  // The owner exists before anything is acquired, so every early return below releases what was
  // opened so far.
  OpenedAudio opened{std::unique_ptr<AudioSource, AudioSourceCloser>(new AudioSource),
                     std::nullopt};
  AudioSource& s = *opened.source;

  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only regular files go on.
  s.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (s.fd < 0 || ::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return err("No se pudo abrir " + path);

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  s.io = avio_alloc_context(buffer, kReadBuffer, 0, &s.fd, read_fd, nullptr, seek_fd);
  s.format = avformat_alloc_context();
  if (!s.io || !s.format) return err("No se pudo abrir " + path);
  s.format->pb = s.io;
  s.format->io_open = refuse_nested_open;
  // Some demuxers open more than the file without io_open (a concat script's files in
  // a context of their own, a session description's network ports), but all check
  // this list, and it names no protocol.
  s.format->protocol_whitelist = av_strdup("none");
  // A null list would mean no restriction at all, so a failed copy ends the opening here.
  if (!s.format->protocol_whitelist) return err("No se pudo abrir " + path);
  // The name only carries the extension hint for the probe.
  const std::optional<std::string> hint = extension_hint(path);
  const std::string probe_name = hint ? "input." + *hint : "input";
  // On failure avformat_open_input frees the context and sets s.format to null, so the closer does
  // not free it again.
  if (int rc = avformat_open_input(&s.format, probe_name.c_str(), nullptr, nullptr); rc < 0) {
    // Only a read failure keeps its own text. FFmpeg also "detects" a format at
    // the lowest score and then fails in its header: that is no reader either.
    const std::string cause =
        rc == AVERROR(EIO) ? classify(rc).text
                           : "unsupported feature: core (probe): no suitable format reader found";
    return err("Formato de audio no compatible: " + cause);
  }
  // Reaching the end while probing is no failure: a very short file may still have given its
  // parameters, and the checks below decide.
  if (int rc = avformat_find_stream_info(s.format, nullptr); rc < 0 && rc != AVERROR_EOF) {
    return err("Formato de audio no compatible: " + classify(rc).text);
  }

  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (s.stream < 0) return err("El archivo no tiene pista de audio");
  const AVStream* stream = s.format->streams[s.stream];
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_id == AV_CODEC_ID_NONE) return err("Faltan los parámetros del códec");

  // FFmpeg fills in estimates from the bit rate (CBR MP3 without a header, ADTS): those are not
  // declared.
  const bool estimated = s.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (!estimated && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
      par->sample_rate > 0) {
    // The duration is rounded to whole sample frames before it becomes seconds. With a time base
    // of 1/1000, a duration of 2501 and 44100 Hz, that is 110294 frames (from 110294.1), or about
    // 2.500998 s.
    const int64_t frames =
        av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate});
    opened.duration_secs = static_cast<double>(frames) / static_cast<double>(par->sample_rate);
  }

  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder)
    return err("Códec no compatible: unsupported feature: core (codec): unsupported audio codec");
  s.codec = avcodec_alloc_context3(decoder);
  if (!s.codec) return err("Códec no compatible: " + classify(AVERROR(ENOMEM)).text);
  if (int rc = avcodec_parameters_to_context(s.codec, par); rc < 0) {
    return err("Códec no compatible: " + classify(rc).text);
  }
  // Not part of the codec parameters copied above; the decoder needs it to interpret packet
  // timestamps.
  s.codec->pkt_timebase = stream->time_base;
  s.codec->thread_count = 1;
  if (int rc = avcodec_open2(s.codec, decoder, nullptr); rc < 0) {
    return err("Códec no compatible: " + classify(rc).text);
  }
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.packet || !s.frame) return err("Códec no compatible: " + classify(AVERROR(ENOMEM)).text);
  return opened;
}

namespace {

// Every frame the decoder has ready, one buffer each. Answers false to stop.
Result<bool> drain_frames(AudioSource& s, std::vector<int16_t>& into,
                          const std::function<Result<bool>(const DecodedBuffer&)>& consume) {
  while (true) {
    const int rc = avcodec_receive_frame(s.codec, s.frame);
    // Either the codec wants another packet or it is fully flushed; in both cases nothing is left
    // to take now.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      const AvError e = classify(rc);
      // A damaged frame is given up without ending the decoding: true lets decode_audio go on with
      // the next packet.
      if (e.kind == Kind::io || e.kind == Kind::malformed) return true;
      return err("Error decodificando: " + e.text);
    }
    const int layout_channels = s.frame->ch_layout.nb_channels;
    const unsigned channels = layout_channels > 0 ? static_cast<unsigned>(layout_channels) : 1;
    const size_t at = into.size();
    const bool converted = convert_to_s16(*s.frame, channels, into);
    // Taken after the conversion, because growing `into` can move its memory. If it held 100
    // values and a stereo frame brings 1152 samples per channel, the view covers the 2304 values
    // from index 100 on.
    const DecodedBuffer buffer{std::span<const int16_t>(into).subspan(at), channels,
                               static_cast<uint32_t>(std::max(0, s.frame->sample_rate))};
    // Unreferencing resets the frame's fields, so it must follow the reading of the sample rate.
    av_frame_unref(s.frame);
    if (!converted) return err("Error decodificando: unsupported feature: sample format");
    auto go_on = consume(buffer);
    if (!go_on || !*go_on) return go_on;
  }
}

}  // namespace

Result<void> decode_audio(AudioSource& s, std::vector<int16_t>& into,
                          const std::function<Result<bool>(const DecodedBuffer&)>& consume) {
  while (true) {
    const int rc = av_read_frame(s.format, s.packet);
    if (rc < 0) {
      // The end of the file is given the kind io so that it leaves the loop as a read failure
      // does; both still reach the flush below.
      const AvError e = rc == AVERROR_EOF ? AvError{Kind::io, ""} : classify(rc);
      if (e.kind == Kind::io || e.kind == Kind::reset) break;
      return err("Error leyendo el audio: " + e.text);
    }
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    const int sent = avcodec_send_packet(s.codec, s.packet);
    // The codec holds its own reference to whatever data it still needs, so the packet can be
    // released and reused at once, whether or not sending worked.
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      const AvError e = classify(sent);
      if (e.kind == Kind::io || e.kind == Kind::malformed) continue;
      return err("Error decodificando: " + e.text);
    }
    auto go_on = drain_frames(s, into, consume);
    if (!go_on) return Error{go_on.error()};
    // A consumer that stops is a success, and the frames still inside the codec are not flushed.
    if (!*go_on) return {};
  }
  // The decoder may still hold frames after the last packet.
  if (avcodec_send_packet(s.codec, nullptr) >= 0) {
    // The null packet has put the codec into draining. Whether the consumer answers true or false
    // no longer matters, as nothing follows; an error is still passed on.
    auto go_on = drain_frames(s, into, consume);
    if (!go_on) return Error{go_on.error()};
  }
  return {};
}

}  // namespace velmora

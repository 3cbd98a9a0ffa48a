/*
 * Reads a picture from disk, sets or clears it on a session track, and hands it out as a data URL.
 * File reading and normalising run as two blocking jobs before any track is looked up. The
 * session's tracks are touched only under their lock, which is released before base64 encoding or
 * thumbnail work starts; thumbnails then queue on a mutex of their own.
 */
#include "commands_session/artwork_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "commands_session/artwork_normalize.h"
#include "commands_session/artwork_thumbnail.h"
#include "state/base64.h"
#include "state/runtime.h"

namespace velmora {

namespace {

// Closes the descriptor on every return path; the negative value of a failed open is left alone.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Only a regular file is read, and only up to the limit: a FIFO would block a
// thread for ever and a device like /dev/zero would fill memory.
Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  // c_str() would end at the embedded NUL, and open would be given a different, shorter path.
  if (path.find('\0') != std::string::npos) return err(std::strerror(EINVAL));
  // Non-blocking open, so a FIFO without a writer cannot hold the thread here.
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return err(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return err(std::strerror(errno));
  // A directory opens read-only without error, so it is told apart here.
  if (S_ISDIR(info.st_mode)) return err(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return err("no es un archivo normal");
  if (uint64_t(info.st_size) > kArtworkFileLimit) return err("el archivo ocupa más de 512 MiB");

  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (true) {
    // The file may have grown since fstat: read on until its end or the limit.
    if (got == bytes.size()) {
      // The buffer may grow to one byte past the limit, so that excess shows. A file of exactly
      // the limit gets that extra byte of room, reads 0 and passes; one that has grown fills it
      // and is refused here. Growing first also keeps an empty file from asking read for 0 bytes.
      if (bytes.size() > kArtworkFileLimit) return err("el archivo ocupa más de 512 MiB");
      bytes.resize(std::min<size_t>(kArtworkFileLimit + 1, bytes.size() + 65536));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::strerror(errno));
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string track_gone_text(const std::string& id) {
  return "La canción " + id + " ya no está en la lista.";
}

Result<Artwork> read_artwork_file(const std::string& path) {
  // Two results are nested: the outer one fails when the task itself died, the inner one carries
  // the read's own error. The path is borrowed, so the job must end before this call returns.
  auto read = run_blocking([&path] { return read_image_file(path); });
  if (!read) return err("No se pudo leer la imagen: background task failed");
  if (!*read) return read->context("No se pudo leer la imagen");
  // The bytes are moved along, so a large file is not held twice.
  auto normalized = run_blocking(
      [bytes = std::move(**read)]() mutable { return normalize_artwork(std::move(bytes)); });
  if (!normalized) return err(normalized.error());  // the task died: its own text
  if (!*normalized) return normalized->context("La imagen no es válida");
  return std::move(**normalized);
}

Result<TrackInfo> set_manual_artwork(AppState& state, const std::string& id, Artwork artwork) {
  auto tracks = state.tracks.lock();
  Track* track = find_in_session(*tracks, id);
  if (!track) return err(track_gone_text(id));
  track->artwork = std::move(artwork);
  track->info.artwork_source = "manual";
  // Takes back an earlier clear_artwork.
  track->artwork_cleared = false;
  return track_info_of(*track);
}

Result<TrackInfo> clear_artwork(AppState& state, const std::string& id) {
  auto tracks = state.tracks.lock();
  Track* track = find_in_session(*tracks, id);
  if (!track) return err(track_gone_text(id));
  track->artwork.reset();
  track->info.artwork_source.reset();
  // Without this flag, a removed picture would look the same as one that was never there.
  track->artwork_cleared = true;
  return track_info_of(*track);
}

namespace {

std::atomic<size_t> waiting_for_turn{0};

}  // namespace

std::mutex& thumbnail_turn() {
  static std::mutex turn;
  return turn;
}

size_t thumbnails_waiting() {
  return waiting_for_turn;
}

namespace {

std::optional<std::vector<uint8_t>> thumbnail_in_turn(std::span<const uint8_t> picture) {
  // Callers must have let go of the tracks: this wait can last through other thumbnails' decodes.
  check_no_state_locks("a wait for a thumbnail's turn");
  ++waiting_for_turn;
  std::lock_guard<std::mutex> turn(thumbnail_turn());
  // Lowered once the mutex is held, so the call being decoded is not counted as waiting.
  --waiting_for_turn;
  return artwork_thumbnail(picture);
}

Result<std::optional<Artwork>> stored_artwork(AppState& state, const std::string& id) {
  auto tracks = state.tracks.lock();
  const Track* track = find_in_session(*tracks, id);
  if (!track) return err(track_gone_text(id));
  return track->artwork;
}

}  // namespace

Result<std::optional<std::string>> get_artwork(AppState& state, const std::string& id, bool thumb) {
  auto artwork = stored_artwork(state, id);
  if (!artwork) return err(artwork.error());
  // Having no picture is a success with an empty value; only a missing track is an error.
  if (!*artwork) return std::optional<std::string>{};
  if (!thumb)
    return std::optional<std::string>{"data:" + (*artwork)->mime + ";base64," +
                                      base64_encode((*artwork)->data)};
  auto small = thumbnail_in_turn((*artwork)->data);
  if (!small) return std::optional<std::string>{};
  return std::optional<std::string>{"data:image/jpeg;base64," + base64_encode(*small)};
}

}  // namespace velmora

// Fuzz target over the program's own reading: the tag stream under TagLib, the audio
// proof's demuxer view, and the sample chunk sizes a write fits first. The first byte
// picks the file's extension, which recognition falls back on; the rest is the file.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands_session/tags/audio_file.h"
#include "commands_session/tags/audio_packets.h"
#include "commands_session/tags/chunk_sizes.h"
#include "commands_session/tags/read_tags.h"

namespace {

constexpr const char* kExtensions[] = {"mp3",  "m4a", "flac", "ogg", "opus", "spx", "wav",
                                       "aiff", "ape", "mpc",  "wv",  "aac",  "bin"};

const std::string& work_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/velmora-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) std::abort();
    return std::string(made);
  }();
  return dir;
}

bool put(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size < 1) return 0;
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
  const std::string path = work_dir() + "/in." + ext;
  if (!put(path, data + 1, size - 1)) return 0;

  (void)read_tags(path);
  if (auto audio = open_audio_file(path, false)) {
    (void)audio_view(path, audio->format);
    // The sizes a tag write would fit first, then the file read again as fitted.
    if (fit_sample_chunk(path, audio->format).ok()) (void)read_tags(path);
  }
  ::unlink(path.c_str());
  return 0;
}

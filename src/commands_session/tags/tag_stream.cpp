#include "commands_session/tags/tag_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2header.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "commands_session/tags/id3v2_depth.h"
#include "commands_session/tags/id3v2_frames.h"

namespace velmora {

namespace {

std::atomic<int> g_writes_until_failure{0};
std::atomic<bool> g_damage_moved_tails{false};

// True when the test hook says this write must fail.
bool hook_fails_write() {
  int left = g_writes_until_failure.load();
  while (left > 0) {
    if (g_writes_until_failure.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

constexpr size_t kMoveChunk = 64 * 1024;
constexpr size_t kWindow = 64 * 1024;
// What the readers of one opened file may read through it: each format's test, its
// tags and the audio frames TagLib looks at take a pass or two; headers and trailing
// tags are read more than once.
constexpr long kReadPasses = 8;
constexpr long kReadSlack = 4 * 1024 * 1024;

}  // namespace

void fail_nth_write_for_tests(int n) {
  g_writes_until_failure.store(n);
}

void damage_moved_tails_for_tests(bool on) {
  g_damage_moved_tails.store(on);
}

FdStream::FdStream(int fd, std::string path, bool writable, long size)
    : fd_(fd), path_(std::move(path)), writable_(writable), size_(size) {}

FdStream::~FdStream() {
  if (fd_ >= 0) ::close(fd_);
}

void FdStream::fail(const char* step, int errnum) {
  if (failure_.empty()) failure_ = std::string(step) + ": " + std::strerror(errnum);
}

bool FdStream::read_at(long offset, char* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, data + got, size - got, offset + static_cast<long>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("error de lectura", errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A read of at most one window, served from the window when it holds the range; else
// the window is filled around it, from the end backwards near the end of the file,
// where TagLib looks for its trailing tags one behind the other.
bool FdStream::read_windowed(long offset, char* data, size_t size, size_t& got) {
  got = 0;
  const bool covered =
      offset >= window_at_ && static_cast<size_t>(offset - window_at_) + size <= window_len_;
  if (!covered) {
    if (window_.empty()) window_.resize(kWindow);
    window_at_ = std::max(0L, std::min(offset, size_ - static_cast<long>(kWindow)));
    const size_t want =
        static_cast<size_t>(std::min(static_cast<long>(kWindow), size_ - window_at_));
    if (!read_at(window_at_, window_.data(), want, window_len_)) {
      window_len_ = 0;
      return false;
    }
  }
  // The window starts at or before `offset`; it may end short of it if the file shrank.
  const size_t from = static_cast<size_t>(offset - window_at_);
  if (from >= window_len_) return true;
  got = std::min(size, window_len_ - from);
  std::memcpy(data, window_.data() + from, got);
  return true;
}

bool FdStream::write_at(long offset, const char* data, size_t size) {
  if (!writable_) {
    fail("error de escritura", EBADF);
    return false;
  }
  window_len_ = 0;
  size_t done = 0;
  while (done < size) {
    if (hook_fails_write()) {
      fail("error de escritura", ENOSPC);
      return false;
    }
    const ssize_t n = ::pwrite(fd_, data + done, size - done, offset + static_cast<long>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("error de escritura", errno);
      return false;
    }
    if (n == 0) {
      fail("error de escritura", ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
    size_ = std::max(size_, offset + static_cast<long>(done));
  }
  return true;
}

TagLib::ByteVector FdStream::readBlock(unsigned long length) {
  if (length == 0 || fd_ < 0) return {};
  const long size = this->length();
  if (pos_ >= size) return {};
  // A ByteVector holds at most UINT_MAX bytes; a hostile 64-bit atom size may ask for more.
  length = std::min<unsigned long>({length, static_cast<unsigned long>(size - pos_), UINT_MAX});
  TagLib::ByteVector out(static_cast<unsigned int>(length), '\0');
  size_t got = 0;
  if (length <= kWindow) {
    read_windowed(pos_, out.data(), length, got);
  } else {
    read_at(pos_, out.data(), length, got);
  }
  out.resize(static_cast<unsigned int>(got));
  // A reader that goes over the file again and again is looping on a size that
  // leads back into itself.
  read_total_ += static_cast<long>(got);
  if (read_total_ > read_budget()) {
    if (failure_.empty()) failure_ = kDamagedAudio;
    return {};
  }
  const long at = pos_;
  pos_ += static_cast<long>(got);
  const bool body = at == id3v2_body_at_;
  id3v2_body_at_ = -1;
  if (body) id3v2_reach_every_frame(id3v2_header_, out);
  if (body && !id3v2_chapters_are_sane(id3v2_header_, out)) {
    if (failure_.empty()) failure_ = kDamagedAudio;
    return {};
  }
  if (out.size() == TagLib::ID3v2::Header::size() && out.startsWith("ID3")) {
    id3v2_header_ = out;
    id3v2_body_at_ = pos_;
  }
  return out;
}

void FdStream::writeBlock(const TagLib::ByteVector& data) {
  if (write_at(pos_, data.data(), data.size())) pos_ += data.size();
}

void FdStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
  const unsigned long size = data.size();
  if (size < replace) {
    if (!write_at(static_cast<long>(start), data.data(), size)) return;
    removeBlock(start + size, replace - size);
  } else if (size > replace) {
    // Shift the tail up, last chunk first, so nothing is overwritten before it is moved.
    const long grow = static_cast<long>(size - replace);
    const long tail_start = static_cast<long>(start + replace);
    const long total = length();
    long end = total;
    std::vector<char> buffer(kMoveChunk);
    while (end > tail_start) {
      const long from = std::max(tail_start, end - static_cast<long>(kMoveChunk));
      const size_t n = static_cast<size_t>(end - from);
      size_t got = 0;
      if (!read_at(from, buffer.data(), n, got) || got != n) {
        if (failure_.empty()) fail("error de lectura", EIO);
        return;
      }
      if (end == total && g_damage_moved_tails.load()) buffer[n - 1] ^= 0x55;
      if (!write_at(from + grow, buffer.data(), n)) return;
      end = from;
    }
    if (!write_at(static_cast<long>(start), data.data(), size)) return;
  } else if (!write_at(static_cast<long>(start), data.data(), size)) {
    return;
  }
  pos_ = static_cast<long>(start + size);
}

void FdStream::removeBlock(unsigned long start, unsigned long length) {
  if (length == 0) return;
  const long total = this->length();
  long from = static_cast<long>(start + length);
  long to = static_cast<long>(start);
  std::vector<char> buffer(kMoveChunk);
  while (from < total) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<long>(kMoveChunk, total - from));
    if (!read_at(from, buffer.data(), want, got)) return;
    if (got == 0) break;
    if (!write_at(to, buffer.data(), got)) return;
    from += static_cast<long>(got);
    to += static_cast<long>(got);
  }
  truncate(to);
}

// As a file's seek does: before the start fails and the position stays, so a reader
// that follows a size gone negative does not start over from the beginning.
void FdStream::seek(long offset, Position p) {
  const long base = p == Beginning ? 0 : p == Current ? pos_ : length();
  long to = 0;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return;
  pos_ = to;
}

long FdStream::read_budget() const {
  return kReadPasses * size_ + kReadSlack;
}

long FdStream::length() {
  return fd_ < 0 ? 0 : size_;
}

void FdStream::truncate(long length) {
  if (!writable_) {
    fail("error al truncar", EBADF);
    return;
  }
  window_len_ = 0;
  while (::ftruncate(fd_, length) != 0) {
    if (errno == EINTR) continue;
    fail("error al truncar", errno);
    return;
  }
  size_ = length;
}

Result<std::unique_ptr<FdStream>> open_stream(const std::string& path, bool writable) {
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "no es un archivo normal");
  }
  // Regular files never block; later reads and writes want ordinary semantics.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<FdStream>(fd, path, writable, static_cast<long>(st.st_size));
}

}  // namespace velmora

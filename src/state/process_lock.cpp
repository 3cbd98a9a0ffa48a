#include "state/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "state/ids.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Only names this program makes: a row's text never reaches outside the folder.
bool plausible_name(const std::string& name) {
  if (name.size() != 37 || !name.ends_with(".lock")) return false;
  for (size_t i = 0; i < 32; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

fs::path process_lock_dir(const fs::path& data_dir) {
  return data_dir / "procesos";
}

ProcessLock::ProcessLock(ProcessLock&& other) noexcept
    : fd_(other.fd_), file_(std::move(other.file_)), name_(std::move(other.name_)) {
  other.fd_ = -1;
  other.name_.clear();
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    other.fd_ = -1;
    other.name_.clear();
  }
  return *this;
}

ProcessLock::~ProcessLock() {
  release();
}

void ProcessLock::release() {
  if (fd_ < 0) return;
  // Removed before the lock goes: a file that exists unlocked is a dead process's.
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
  name_.clear();
}

Result<ProcessLock> ProcessLock::take(const fs::path& data_dir) {
  const fs::path dir = process_lock_dir(data_dir);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return err(std::string(std::strerror(errno)) + " (" + dir.string() + ")");
  }
  auto id = new_hex_id();
  if (!id) return Error{id.error()};
  ProcessLock lock;
  lock.name_ = *id + ".lock";
  lock.file_ = dir / lock.name_;
  // flock belongs to the open file description: held until this descriptor closes,
  // whatever other descriptors of the process do, and by no child (close-on-exec).
  lock.fd_ = ::open(lock.file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock.fd_ < 0 || ::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    return err(std::string(std::strerror(code)) + " (" + lock.file_.string() + ")");
  }
  return lock;
}

bool lock_owner_gone(const fs::path& data_dir, const std::string& name) {
  if (!plausible_name(name)) return true;
  const fs::path file = process_lock_dir(data_dir) / name;
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  const bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (gone) ::unlink(file.c_str());
  ::close(fd);
  return gone;
}

}  // namespace velmora

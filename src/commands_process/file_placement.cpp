#include "commands_process/file_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands_process/shared_sync.h"
#include "commands_process/test_hook.h"
#include "state/ids.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Bounds the re-choosing of a free name when other writers keep taking it.
constexpr int kPlaceAttempts = 100;
constexpr size_t kCopyChunk = 256 * 1024;

std::atomic<bool> force_link_placement{false};
std::atomic<bool> force_named_temps{false};

TestHook<const fs::path&> step_hook;
TestHook<const fs::path&> sync_hook;

std::string system_text(int errnum) {
  return std::system_category().message(errnum);
}

struct NameParts {
  std::string stem;
  std::string ext;
  bool has_ext = false;
};

// The extension follows the last dot unless that dot starts the name.
NameParts split_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, "", false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

// Never destroyed: worker threads may still place files while the program exits.
SharedSyncs& folder_syncs() {
  static auto* syncs = new SharedSyncs;
  return *syncs;
}

// Best effort: some file systems refuse to sync a folder, which is no reason to fail.
void sync_folder(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  folder_syncs().after_change(dir.string(), [&dir] {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    sync_hook.call(dir);
    ::fsync(fd);
    ::close(fd);
  });
}

// A file's bytes must be on disk before it takes a name; an I/O error here fails the move.
int sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;  // the rename reports what is wrong with the file
  int result = 0;
  sync_hook.call(path);
  if (::fsync(fd) != 0 && errno != EINVAL) result = errno;
  ::close(fd);
  return result;
}

// Without RENAME_NOREPLACE: a hard link takes the name only when it is free, then the
// temporary name goes; a crash in between leaves a temporary name the sweep removes.
// File systems without hard links get a test and a rename.
int link_exclusive(const fs::path& from, const fs::path& to) {
  fs_step(from);
  if (::link(from.c_str(), to.c_str()) == 0) {
    fs_step(from);
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
  if (name_taken(to)) return EEXIST;
  fs_step(from);
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Renames without ever replacing anything at `to`. 0 or an errno.
int place_exclusive(const fs::path& from, const fs::path& to) {
  if (!force_link_placement.load()) {
    fs_step(from);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  return link_exclusive(from, to);
}

int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int copy_bytes(int in, int out, Sha256* digest) {
  // One per thread: a fresh buffer this size is mapped, zeroed and unmapped on every
  // copy, which costs more than copying a small song.
  thread_local std::vector<char> buffer(kCopyChunk);
  while (true) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (digest) digest->add(buffer.data(), static_cast<size_t>(n));
    if (int e = write_all(out, buffer.data(), static_cast<size_t>(n))) return e;
  }
}

// A whole-file lock of the open file description: it conflicts with every other
// description's, in this process too, and only closing this description drops it.
int lock_whole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool held_elsewhere(int errnum) {
  return errnum == EAGAIN || errnum == EACCES;
}

int link_unnamed(int fd, const fs::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int e = errno;
  // Without /proc: the descriptor itself, which needs a privilege.
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : e;
}

// An unnamed file in the folder, locked, then given its name: it is never seen
// unlocked. 0 or an errno. Where the file system has no locks at all, no sweep can take
// one either and every temporary file is left alone, so the file goes on unlocked.
int open_unnamed(const fs::path& folder, const fs::path& path, mode_t mode, int& fd) {
  if (force_named_temps.load()) return EOPNOTSUPP;
  fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  (void)lock_whole(fd, F_WRLCK);
  fs_step(path);
  if (int e = link_unnamed(fd, path)) {
    ::close(fd);
    return e;
  }
  return 0;
}

// Where a file cannot be made unnamed: created under its name and locked at once. A
// sweep that took it in between has removed it or is about to: EAGAIN, for a fresh name.
int open_named(const fs::path& path, mode_t mode, int& fd) {
  fs_step(path);
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  struct stat own {
  }, named{};
  const bool kept = !held_elsewhere(lock_whole(fd, F_WRLCK)) && ::fstat(fd, &own) == 0 &&
                    own.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
                    named.st_dev == own.st_dev && named.st_ino == own.st_ino;
  if (kept) return 0;
  ::close(fd);
  return EAGAIN;
}

struct NewTemp {
  fs::path path;
  int fd = -1;
};

Result<NewTemp> create_temp(const fs::path& folder, const std::string& extension, mode_t mode) {
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  int e = EEXIST;
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    auto name = temp_file_name(extension);
    if (!name) return Error{name.error()};
    NewTemp made{folder / *name};
    e = open_unnamed(dir, made.path, mode, made.fd);
    if (e == EEXIST) continue;
    if (e != 0) e = open_named(made.path, mode, made.fd);
    if (e == 0) return made;
    if (e != EAGAIN && e != EEXIST) break;
  }
  return err(system_text(e));
}

// The new file gets exactly the source's permission bits plus `extra` (whatever the
// umask), so a copy that takes the original's place keeps its rights. Not synced: the
// copy is private under its temporary name, and the placement that gives it a name
// syncs it then, once. With `digest` the copy also keeps the SHA-256 of what it read.
Result<TempCopy> copy_to_temp(const fs::path& from, const fs::path& folder,
                              const std::string& extension, mode_t extra, bool digest) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return err(system_text(errno));
  struct stat st {};
  const int stat_error = ::fstat(in, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  const mode_t mode = (st.st_mode & 0777) | extra;
  auto made = stat_error ? Result<NewTemp>(err(system_text(stat_error)))
                         : create_temp(folder, extension, mode);
  if (!made) {
    ::close(in);
    return Error{made.error()};
  }
  TempCopy copy(made->path, made->fd, FileId{st.st_dev, st.st_ino});
  std::optional<Sha256> read;
  if (digest) read.emplace();
  int e = ::fchmod(made->fd, mode) != 0 ? errno : 0;
  if (!e) e = copy_bytes(in, made->fd, read ? &*read : nullptr);
  ::close(in);
  std::optional<Error> failure;
  if (e) failure = err(system_text(e));
  if (read && !failure) {
    auto hex = read->hex();
    if (hex) copy.set_source_sha256(*hex);
    if (!hex) failure = Error{hex.error()};
  }
  if (failure) {
    ::unlink(copy.path().c_str());
    return *failure;
  }
  return copy;
}

Error create_error(const fs::path& destination, int errnum) {
  return err("No se pudo crear " + destination.string() + ": " + system_text(errnum));
}

// Across file systems: a copy beside the destination takes the name (synced as it does),
// then the source goes. When the source cannot be removed the move is undone.
Result<fs::path> move_across(const fs::path& from, const fs::path& to, bool overwrite) {
  auto temp = copy_to_temp(from, to.parent_path(), extension_or_mp3(to), 0, false);
  if (!temp) return err("No se pudo crear " + to.string() + ": " + temp.error());
  auto placed = move_file(temp->path(), to, overwrite);
  if (!placed) {
    ::unlink(temp->path().c_str());
    return placed;
  }
  fs_step(from);
  if (::unlink(from.c_str()) != 0) {
    const int e = errno;
    if (!overwrite) ::unlink(placed->c_str());
    return create_error(*placed, e);
  }
  sync_folder(from);
  return placed;
}

}  // namespace

std::string path_key(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  std::string key = ec ? path.string() : canonical.string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Two existing paths are one file exactly when they reach one inode (equal canonical
// paths do too), so the keys, and their link resolving, are only needed when neither
// exists. An existing and a missing path are never one file.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists || b_exists) return false;
  return path_key(a) == path_key(b);
}

fs::path numbered_path(const fs::path& path, unsigned long n) {
  const NameParts parts = split_name(path.filename().string());
  std::string name = parts.stem + " (" + std::to_string(n) + ")";
  if (parts.has_ext) name += "." + parts.ext;
  return path.parent_path() / name;
}

fs::path free_path(const fs::path& path) {
  if (!name_taken(path)) return path;
  for (unsigned long n = 2;; ++n) {
    fs::path candidate = numbered_path(path, n);
    if (!name_taken(candidate)) return candidate;
  }
}

Result<fs::path> move_file(const fs::path& from, const fs::path& to, bool overwrite) {
  if (int e = sync_file(from)) return create_error(to, e);
  if (overwrite) {
    fs_step(from);
    if (::rename(from.c_str(), to.c_str()) == 0) {
      sync_folder(to);
      return to;
    }
    if (errno == EXDEV) return move_across(from, to, true);
    return create_error(to, errno);
  }
  fs::path destination = to;
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    destination = free_path(to);
    const int e = place_exclusive(from, destination);
    if (e == 0) {
      sync_folder(destination);
      return destination;
    }
    if (e == EXDEV) return move_across(from, to, false);
    if (e != EEXIST) return create_error(destination, e);
  }
  return create_error(destination, EEXIST);
}

Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (int e = sync_file(from)) return err(system_text(e));
  if (int e = place_exclusive(from, to)) return err(system_text(e));
  sync_folder(to);
  return {};
}

std::string extension_or_mp3(const fs::path& path) {
  const NameParts parts = split_name(path.filename().string());
  return parts.has_ext ? parts.ext : "mp3";
}

Result<std::string> temp_file_name(const std::string& extension) {
  auto id = new_hex_id();
  if (!id) return Error{id.error()};
  return std::string(kTempPrefix) + *id + "." + extension;
}

bool is_temp_file_name(const std::string& name) {
  const size_t digits_at = std::string_view(kTempPrefix).size();
  const size_t dot_at = digits_at + 32;
  if (name.size() <= dot_at || !name.starts_with(kTempPrefix) || name[dot_at] != '.') {
    return false;
  }
  for (size_t i = digits_at; i < dot_at; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return name.find('.', dot_at + 1) == std::string::npos;
}

TempCopy::TempCopy(TempCopy&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      source_(other.source_),
      source_sha256_(std::move(other.source_sha256_)) {}

TempCopy& TempCopy::operator=(TempCopy&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    source_ = other.source_;
    source_sha256_ = std::move(other.source_sha256_);
  }
  return *this;
}

TempCopy::~TempCopy() {
  if (fd_ >= 0) ::close(fd_);
}

void remove_abandoned_temp(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // With the lock taken the file is nobody's work: its writer is gone or has let go. The
  // name must still be this file, since a writer renames its copy away before that.
  struct stat own {
  }, named{};
  if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && lock_whole(fd, F_RDLCK) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == own.st_dev &&
      named.st_ino == own.st_ino) {
    fs_step(path);
    ::unlink(path.c_str());
  }
  ::close(fd);
}

void force_link_placement_for_tests(bool on) {
  force_link_placement.store(on);
}

void force_named_temps_for_tests(bool on) {
  force_named_temps.store(on);
}

Result<TempCopy> temp_copy_exact(const fs::path& from, const fs::path& folder,
                                 const std::string& extension) {
  return copy_to_temp(from, folder, extension, 0, false);
}

Result<TempCopy> temp_copy_writable(const fs::path& from, const fs::path& folder,
                                    const std::string& extension, bool digest) {
  return copy_to_temp(from, folder, extension, S_IRUSR | S_IWUSR, digest);
}

Result<void> copy_permissions(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || ::chmod(to.c_str(), st.st_mode & 0777) != 0) {
    return err(system_text(errno));
  }
  return {};
}

Result<void> remove_file(const fs::path& path) {
  fs_step(path);
  if (::unlink(path.c_str()) != 0) return err(system_text(errno));
  return {};
}

bool name_taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool exists_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<uint64_t> file_size_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(system_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

Result<void> create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err(ec.message());
  return {};
}

void set_fs_step_hook_for_tests(std::function<void(const fs::path&)> hook) {
  step_hook.set(std::move(hook));
}

void set_sync_hook_for_tests(std::function<void(const fs::path&)> hook) {
  sync_hook.set(std::move(hook));
}

void fs_step(const fs::path& path) {
  step_hook.call(path);
}

}  // namespace velmora

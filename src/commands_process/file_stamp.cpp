#include "commands_process/file_stamp.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

constexpr size_t kChunk = 256 * 1024;

struct DigestCloser {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

std::string hex(const unsigned char* data, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

Result<std::string> sha256_of(int fd) {
  std::unique_ptr<EVP_MD_CTX, DigestCloser> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return err("SHA-256 no disponible");
  }
  // One per thread: a fresh buffer this size is mapped, zeroed and unmapped each time.
  thread_local std::vector<unsigned char> buffer(kChunk);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::system_category().message(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return hex(digest, size);
}

}  // namespace

Result<FileStamp> stamp_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(std::system_category().message(errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(std::system_category().message(errno));
  if (!S_ISREG(st.st_mode)) return err(std::system_category().message(EISDIR));
  auto digest = sha256_of(fd);
  if (!digest) return Error{digest.error()};
  return FileStamp{{st.st_dev, st.st_ino}, static_cast<uint64_t>(st.st_size), *digest};
}

bool holds_file(const std::filesystem::path& path, const FileId& id) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == id;
}

}  // namespace velmora

/*
 * Computes SHA-256 through OpenSSL's EVP interface and takes a file's identity, size and digest
 * through one open descriptor. A digest is fed with add and finished once with hex; a failure on
 * the way is remembered and surfaces only at hex, so feeders have nothing to check. Checking an
 * identity compares device and inode without reading content.
 */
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

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// High four bits first: byte 0x3c gives "3" then "c".
std::string hex_of(const unsigned char* data, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// Reads from the descriptor's current position to the end; a read interrupted by a signal is
// retried.
Result<std::string> sha256_of(int fd) {
  Sha256 digest;
  // One per thread: a fresh buffer this size is mapped, zeroed and unmapped each time.
  thread_local std::vector<unsigned char> buffer(kChunk);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::system_category().message(errno));
    }
    if (n == 0) break;
    digest.add(buffer.data(), static_cast<size_t>(n));
  }
  return digest.hex();
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  // False once setup or an add has failed, or the digest has been finished.
  bool ready = false;
};

void Sha256::Free::operator()(Context* ctx) const {
  // OpenSSL accepts null here, so a failed allocation needs no special case.
  EVP_MD_CTX_free(ctx->md);
  delete ctx;
}

Sha256::Sha256() : ctx_(new Context) {
  ctx_->md = EVP_MD_CTX_new();
  ctx_->ready = ctx_->md && EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) == 1;
}

void Sha256::add(const void* data, size_t size) {
  if (ctx_->ready) ctx_->ready = EVP_DigestUpdate(ctx_->md, data, size) == 1;
}

Result<std::string> Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!ctx_->ready || EVP_DigestFinal_ex(ctx_->md, digest, &size) != 1) {
    return err("SHA-256 no disponible");
  }
  // A finished context takes no more data: later adds are ignored and a second hex returns the
  // error.
  ctx_->ready = false;
  return hex_of(digest, size);
}

Result<FileStamp> stamp_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file test then
  // turns it away.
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

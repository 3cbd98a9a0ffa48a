#pragma once
// What a file is by content and by identity: its size and SHA-256, and the device and
// inode it had when it was opened. The content tells undo whether a file is still the
// one processing placed; the identity tells a final rename or removal that the path
// still holds the file it was checked against.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "state/result.h"

namespace velmora {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct FileStamp {
  FileId id;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// SHA-256 of bytes fed piece by piece: the digest of a file read for another purpose
// (a copy) costs no second read.
class Sha256 {
 public:
  Sha256();
  void add(const void* data, size_t size);
  // 64 lower-case hex digits of everything added.
  Result<std::string> hex();

 private:
  struct Context;
  struct Free {
    void operator()(Context* ctx) const;
  };
  std::unique_ptr<Context, Free> ctx_;
};

// Opens the file (links followed), takes its identity from the open descriptor and
// reads it whole. The error is the system's text.
Result<FileStamp> stamp_file(const std::filesystem::path& path);

// Whether the path (links followed) is the file with that identity right now.
bool holds_file(const std::filesystem::path& path, const FileId& id);

}  // namespace velmora

#pragma once
// The file stream TagLib reads and writes through. TagLib's own stream neither
// refuses FIFOs or devices nor checks its writes (a full disk leaves a cut-short
// file while save() reports success), so ours opens without blocking, accepts
// regular files only, and keeps the first I/O failure as a sticky error. Reads are
// bounded: a fixed number of passes over the file, then the file counts as damaged.

#include <memory>
#include <string>
#include <vector>

#include <taglib/tiostream.h>

#include "state/result.h"

namespace velmora {

// The reader's text for content it cannot parse.
inline constexpr const char* kDamagedAudio = "el archivo de audio no es válido o está dañado";

class FdStream : public TagLib::IOStream {
 public:
  // `size` is the file's length when it was opened.
  FdStream(int fd, std::string path, bool writable, long size);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return !writable_; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return pos_; }
  long length() override;
  void truncate(long length) override;

  // The first read, write or truncate failure, "" while there was none. Nothing is
  // synced here: a written file is a private temporary copy, synced once by the
  // rename that gives it its name.
  const std::string& failure() const { return failure_; }
  int fd() const { return fd_; }

 private:
  void fail(const char* step, int errnum);
  bool write_at(long offset, const char* data, size_t size);
  bool read_at(long offset, char* data, size_t size, size_t& got);
  bool read_windowed(long offset, char* data, size_t size, size_t& got);
  long read_budget() const;

  int fd_;
  std::string path_;
  bool writable_;
  // The length it opened with, moved by its own writes: TagLib asks for it at every
  // read, and a system call each time was a sixth of a scan.
  long size_;
  long pos_ = 0;
  long read_total_ = 0;  // bytes handed out by readBlock
  std::string failure_;
  // TagLib reads a few bytes at a time (each format's test, then headers and frames):
  // small reads are served from one larger read of the file, dropped at every write.
  std::vector<char> window_;
  long window_at_ = 0;
  size_t window_len_ = 0;
  // TagLib reads an ID3v2 tag as its header, then its whole body: the header just
  // read and where the body would start, so the body is checked before TagLib parses it.
  TagLib::ByteVector id3v2_header_;
  long id3v2_body_at_ = -1;
};

// Opens without blocking (a FIFO named like audio would hang a thread) and refuses
// anything but a regular file; the system's text when the open fails.
Result<std::unique_ptr<FdStream>> open_stream(const std::string& path, bool writable);

// Tests only: the n-th write from now fails as if the disk were full (0: none).
void fail_nth_write_for_tests(int n);
// Tests only: a tail moved to make room for a larger tag lands with its last byte
// changed, as a faulty disk or driver could leave it.
void damage_moved_tails_for_tests(bool on);

}  // namespace velmora

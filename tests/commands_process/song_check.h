#pragma once
// Songs told apart by their audio: an MP3's bytes without its ID3v2 and ID3v1 tags,
// so a processed file (new tags, same audio) still counts as its original.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "process_support.h"

namespace velmora::test {

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

inline std::string audio_digest(const std::filesystem::path& file) {
  std::string bytes = bytes_of(file);
  size_t begin = 0;
  if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
    const auto b = [&](size_t i) { return static_cast<size_t>(bytes[i] & 0x7f); };
    begin = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
    if (bytes[5] & 0x10) begin += 10;  // footer
  }
  size_t end = bytes.size();
  if (end >= begin + 128 && bytes.compare(end - 128, 3, "TAG") == 0) end -= 128;
  // Padding after the tag is not audio: MPEG frames start with a sync word.
  while (begin < end && bytes[begin] == '\0') ++begin;
  return sha256_hex(begin < end ? bytes.substr(begin, end - begin) : std::string());
}

// How often each song stands in a folder (hidden names, temporary ones included, are
// not the user's songs); with `deep`, in its subfolders too.
inline std::map<std::string, int> songs_in(const std::filesystem::path& dir, bool deep) {
  std::map<std::string, int> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return out;
  auto count = [&](const std::filesystem::directory_entry& e) {
    if (e.is_regular_file() && !e.path().filename().string().starts_with(".")) {
      ++out[audio_digest(e.path())];
    }
  };
  if (deep) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) count(e);
  } else {
    for (const auto& e : std::filesystem::directory_iterator(dir)) count(e);
  }
  return out;
}

// Temporary names left anywhere under a folder.
inline size_t temp_files_under(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    n += e.path().filename().string().starts_with(".velmora-tmp-");
  }
  return n;
}

// Rewrites bytes in the middle of a file and gives it back its time stamp: a tagger
// that keeps time stamps, editing in place at the same size.
inline void edit_keeping_size_and_time(const std::filesystem::path& file) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "EDITADO", 7, static_cast<off_t>(before.st_size / 2)), 7);
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(time_ns(after.st_mtim), time_ns(before.st_mtim));
}

}  // namespace velmora::test

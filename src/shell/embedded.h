#pragma once
// Files compiled into the program: the front end's build output and the shell's own
// resources, each stored brotli-compressed and unpacked when asked for.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "state/result.h"

namespace velmora {

struct EmbeddedFile {
  std::string_view path;  // with a leading "/"
  const unsigned char* data;
  size_t size;
  size_t original_size;
  bool compressed;
};

// The front end (a placeholder page when it was not built) and the shell's resources.
std::span<const EmbeddedFile> ui_files();
std::span<const EmbeddedFile> shell_resources();

// The file with exactly that path, or null.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);
// The file's original bytes.
Result<std::string> unpack(const EmbeddedFile& file);

}  // namespace velmora

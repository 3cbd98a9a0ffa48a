/*
 * Finds an embedded file by comparing paths one by one, and returns its bytes, decompressed into a
 * buffer sized beforehand from the recorded original size.
 */
#include "shell/embedded.h"

#include <brotli/decode.h>

namespace velmora {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

Result<std::string> unpack(const EmbeddedFile& file) {
  const char* bytes = reinterpret_cast<const char*>(file.data);
  if (!file.compressed) return std::string(bytes, file.size);
  std::string out(file.original_size, '\0');
  // Goes in as the room available and comes back as the bytes written, so a short result is
  // refused too.
  size_t size = out.size();
  auto done =
      BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (done != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) {
    return err("unpack " + std::string(file.path) + ": corrupt embedded data");
  }
  return out;
}

}  // namespace velmora

/*
 * Collects the text chunks of an AIFF file into a property map once, while the file is opened.
 * Nothing here writes them back.
 */
#include "commands_session/tags/aiff_text.h"

#include "naming/utf8.h"

namespace velmora {

namespace {

struct TextChunk {
  const char* id;
  const char* item;
};

constexpr TextChunk kTextChunks[] = {
    {"NAME", "TITLE"}, {"AUTH", "ARTIST"}, {"ANNO", "COMMENT"}, {"(c) ", "COPYRIGHT"}};

// The chunks are meant to be ASCII; tools write Latin-1 or UTF-8.
TagLib::String chunk_text(TagLib::ByteVector data) {
  while (!data.isEmpty() && data[data.size() - 1] == '\0') data.resize(data.size() - 1);
  const std::string bytes(data.data(), data.size());
  return is_valid_utf8(bytes) ? TagLib::String(bytes, TagLib::String::UTF8)
                              : TagLib::String(data, TagLib::String::Latin1);
}

}  // namespace

AiffFile::AiffFile(TagLib::IOStream* stream) : TagLib::RIFF::AIFF::File(stream) {
  if (!isValid()) return;
  for (unsigned int i = 0; i < chunkCount(); ++i) {
    const TagLib::ByteVector id = chunkName(i);
    for (const auto& c : kTextChunks) {
      // Appending keeps each chunk when an id occurs several times, as separate values under one
      // item.
      if (id == c.id) text_[c.item].append(chunk_text(chunkData(i)));
    }
  }
}

}  // namespace velmora

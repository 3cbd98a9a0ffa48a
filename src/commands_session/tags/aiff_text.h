#pragma once
// AIFF's own text chunks (NAME, AUTH, ANNO, "(c) "), which TagLib 1.13 leaves unread.
// They are shown as one tag of generic items beside the file's ID3 chunk.

#include <taglib/aifffile.h>
#include <taglib/tpropertymap.h>

namespace velmora {

class AiffFile : public TagLib::RIFF::AIFF::File {
 public:
  explicit AiffFile(TagLib::IOStream* stream);

  bool has_text_chunks() const { return !text_.isEmpty(); }
  const TagLib::PropertyMap& text_items() const { return text_; }

 private:
  TagLib::PropertyMap text_;
};

}  // namespace velmora

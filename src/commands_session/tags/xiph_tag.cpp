#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

TagLib::Ogg::XiphComment* xiph(TagLib::Tag* tag) {
  return static_cast<TagLib::Ogg::XiphComment*>(tag);
}

TagPicture picture_of(const TagLib::FLAC::Picture* p) {
  return {p->type() == TagLib::FLAC::Picture::FrontCover, p->mimeType().to8Bit(true), p->data()};
}

}  // namespace

TagLib::PropertyMap xiph_items(TagLib::Tag* tag) {
  return xiph(tag)->properties();
}

// A FLAC file keeps its pictures in blocks of their own; Ogg files inside the comment.
std::vector<TagPicture> xiph_pictures(AudioFile& audio, TagLib::Tag* tag) {
  std::vector<TagPicture> out;
  if (audio.format == AudioFormat::flac) {
    for (const auto* p : static_cast<TagLib::FLAC::File*>(audio.file.get())->pictureList()) {
      out.push_back(picture_of(p));
    }
  }
  for (const auto* p : xiph(tag)->pictureList()) out.push_back(picture_of(p));
  return out;
}

}  // namespace velmora

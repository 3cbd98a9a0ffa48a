#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

TagLib::ID3v2::Tag* id3v2(TagLib::Tag* tag) {
  return static_cast<TagLib::ID3v2::Tag*>(tag);
}

}  // namespace

TagLib::PropertyMap id3v2_items(TagLib::Tag* tag) {
  return id3v2(tag)->properties();
}

std::vector<TagPicture> id3v2_pictures(TagLib::Tag* tag) {
  std::vector<TagPicture> out;
  for (auto* frame : id3v2(tag)->frameList("APIC")) {
    const auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!pic) continue;
    out.push_back({pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                   pic->mimeType().to8Bit(true), pic->picture()});
  }
  return out;
}

}  // namespace velmora

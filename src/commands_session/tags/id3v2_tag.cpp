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

// setProperties keeps frames it has no item for (pictures among them).
void id3v2_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  id3v2(tag)->setProperties(items);
}

void id3v2_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data,
                           const std::string& mime) {
  using TagLib::ID3v2::AttachedPictureFrame;
  const TagLib::ID3v2::FrameList frames = id3v2(tag)->frameList("APIC");  // a copy: frames go below
  for (auto* frame : frames) {
    const auto* pic = dynamic_cast<AttachedPictureFrame*>(frame);
    if (pic && pic->type() == AttachedPictureFrame::FrontCover) id3v2(tag)->removeFrame(frame);
  }
  auto* cover = new AttachedPictureFrame;
  cover->setType(AttachedPictureFrame::FrontCover);
  cover->setMimeType(TagLib::String(mime, TagLib::String::UTF8));
  cover->setPicture(data);
  cover->setTextEncoding(TagLib::String::Latin1);  // no description: nothing to encode
  id3v2(tag)->addFrame(cover);
}

void id3v2_remove_pictures(TagLib::Tag* tag) {
  id3v2(tag)->removeFrames("APIC");
}

}  // namespace velmora

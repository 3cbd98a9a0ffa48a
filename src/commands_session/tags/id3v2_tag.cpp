#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "commands_session/tags/id3v2_versions.h"
#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

TagLib::ID3v2::Tag* id3v2(TagLib::Tag* tag) {
  return static_cast<TagLib::ID3v2::Tag*>(tag);
}

// TagLib 1.13 keeps these protected in the frame base class (every frame class makes
// its own asProperties public); a class derived from it may still name them.
struct FrameAccess : TagLib::ID3v2::Frame {
  static TagLib::PropertyMap items_of(const Frame* f) { return (f->*&FrameAccess::asProperties)(); }
  static Header* header_of(const Frame* f) { return (f->*&FrameAccess::header)(); }
};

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

// Only the frames of items whose values change are replaced. setProperties would
// rebuild every frame the generic view holds from that view, which loses what it
// cannot say: credits it reads as several items, lyrics in two languages.
void id3v2_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  auto* t = id3v2(tag);
  const TagLib::PropertyMap now = t->properties();
  std::set<TagLib::String> changed;
  for (const auto& [key, values] : now) {
    if (!items.contains(key) || items[key] != values) changed.insert(key);
  }
  for (const auto& [key, values] : items) {
    if (!now.contains(key) || now[key] != values) changed.insert(key);
  }
  if (changed.empty()) return;
  std::vector<TagLib::ID3v2::Frame*> gone;
  for (auto* frame : t->frameList()) {
    for (const auto& [key, values] : FrameAccess::items_of(frame)) {
      if (changed.count(key)) {
        gone.push_back(frame);
        break;
      }
    }
  }
  for (auto* frame : gone) t->removeFrame(frame);
  for (const auto& key : changed) {
    const auto it = items.find(key);
    if (it != items.end() && !it->second.isEmpty())
      t->addFrame(TagLib::ID3v2::Frame::createTextualFrame(key, it->second));
  }
}

// TagLib drops the frames version 2.3 has no place for; those with a faithful form
// there are kept in it. The rest stay as they are, and the write is refused when they
// do not reach the file.
void id3v2_keep_for_version(TagLib::Tag* tag, Id3Version version) {
  if (version != Id3Version::v23) return;
  using TagLib::ID3v2::UserTextIdentificationFrame;
  // Copied out: a copy of the tag's own list would share its duty to delete frames.
  const auto& list = id3v2(tag)->frameList();
  const std::vector<TagLib::ID3v2::Frame*> frames(list.begin(), list.end());
  for (auto* frame : frames) {
    const TagLib::ByteVector id = frame->frameID();
    for (const char* v23 : kV23OnlyFrames) {
      if (id == v23) FrameAccess::header_of(frame)->setTagAlterPreservation(false);
    }
    if (id == "TDOR" && frame->toString().size() > 4) {
      auto* whole = new UserTextIdentificationFrame(TagLib::String::UTF8);
      whole->setDescription(kV23OriginalDate);
      whole->setText(frame->toString());
      id3v2(tag)->addFrame(whole);  // and TagLib writes the year as TORY
    }
    const auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
    const auto only = std::find_if(std::begin(kV24OnlyFrames), std::end(kV24OnlyFrames),
                                   [&](const V24OnlyFrame& f) { return id == f.id; });
    if (!text || only == std::end(kV24OnlyFrames) || !only->description) continue;
    auto* kept = new UserTextIdentificationFrame(TagLib::String::UTF8);
    kept->setDescription(only->description);
    kept->setText(text->fieldList());
    id3v2(tag)->removeFrame(frame);
    id3v2(tag)->addFrame(kept);
  }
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

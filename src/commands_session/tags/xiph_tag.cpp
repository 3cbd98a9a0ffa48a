/*
 * Reads and changes the text items and pictures of a Xiph comment through TagLib. The tag arrives
 * as a plain TagLib::Tag and is cast without a check, so callers must pass one that really is a
 * XiphComment. The picture functions also look at the audio format, because a FLAC file can hold
 * pictures in its own blocks as well as in the comment. Changes touch the parsed file in memory
 * and reach the disk when it is saved.
 */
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

void xiph_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  xiph(tag)->setProperties(items);
}

void xiph_set_front_cover(AudioFile& audio, TagLib::Tag* tag, const TagLib::ByteVector& data,
                          const std::string& mime) {
  auto* cover = new TagLib::FLAC::Picture;
  cover->setType(TagLib::FLAC::Picture::FrontCover);
  cover->setMimeType(TagLib::String(mime, TagLib::String::UTF8));
  cover->setData(data);
  if (audio.format == AudioFormat::flac) {
    auto* flac = static_cast<TagLib::FLAC::File*>(audio.file.get());
    // pictureList returns the list by value, so removePicture, which also deletes the picture,
    // does not disturb this loop.
    for (auto* p : flac->pictureList()) {
      if (p->type() == TagLib::FLAC::Picture::FrontCover) flac->removePicture(p);
    }
    flac->addPicture(cover);
  }
  for (auto* p : xiph(tag)->pictureList()) {
    if (p->type() == TagLib::FLAC::Picture::FrontCover) xiph(tag)->removePicture(p);
  }
  // Adding hands ownership of the cover to TagLib, so exactly one of the two containers may get
  // it.
  if (audio.format != AudioFormat::flac) xiph(tag)->addPicture(cover);
}

void xiph_remove_pictures(AudioFile& audio, TagLib::Tag* tag) {
  if (audio.format == AudioFormat::flac)
    static_cast<TagLib::FLAC::File*>(audio.file.get())->removePictures();
  xiph(tag)->removeAllPictures();
}

}  // namespace velmora

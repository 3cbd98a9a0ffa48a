// The kinds that hold texts only: ID3v1, RIFF INFO and AIFF text chunks.
#include <taglib/id3v1tag.h>
#include <taglib/infotag.h>

#include <set>
#include <string>

#include "commands_session/tags/aiff_text.h"
#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

struct InfoField {
  const char* id;
  const char* item;
};

constexpr InfoField kInfoFields[] = {
    {"INAM", "TITLE"},    {"IART", "ARTIST"},      {"IPRD", "ALBUM"},       {"IGNR", "GENRE"},
    {"ICRD", "DATE"},     {"IPRT", "TRACKNUMBER"}, {"ITRK", "TRACKNUMBER"}, {"ICMT", "COMMENT"},
    {"IMUS", "COMPOSER"}, {"ICOP", "COPYRIGHT"},
};

}  // namespace

TagLib::PropertyMap id3v1_items(TagLib::Tag* tag) {
  return static_cast<TagLib::ID3v1::Tag*>(tag)->properties();
}

// ID3v1 holds title, artist, album, year, track, genre and comment; Latin-1 only.
// Its track byte wraps above 255, so such a number is not written there.
void id3v1_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  TagLib::PropertyMap fit = items;
  const auto track = fit.find("TRACKNUMBER");
  if (track != fit.end() && !track->second.isEmpty()) {
    const TagLib::String number = track->second.front().split("/").front();
    if (number.toInt() > 255 || number.toInt() < 1)
      fit.erase("TRACKNUMBER");
    else
      fit.replace("TRACKNUMBER", TagLib::StringList(number));
  }
  static_cast<TagLib::ID3v1::Tag*>(tag)->setProperties(fit);
}

TagLib::PropertyMap riff_info_items(TagLib::Tag* tag) {
  const auto* info = static_cast<TagLib::RIFF::Info::Tag*>(tag);
  TagLib::PropertyMap items;
  for (const auto& f : kInfoFields) {
    const TagLib::String text = info->fieldText(f.id);
    if (!text.isEmpty()) items[f.item].append(text);
  }
  return items;
}

// Each item goes to the first field named for it; every field is cleared first.
void riff_info_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  auto* info = static_cast<TagLib::RIFF::Info::Tag*>(tag);
  for (const auto& f : kInfoFields) info->removeField(f.id);
  std::set<std::string> written;
  for (const auto& f : kInfoFields) {
    if (!written.insert(f.item).second) continue;
    const auto it = items.find(f.item);
    if (it != items.end() && !it->second.isEmpty()) info->setFieldText(f.id, it->second.front());
  }
}

TagLib::PropertyMap aiff_text_items(AudioFile& audio) {
  return static_cast<AiffFile*>(audio.file.get())->text_items();
}

}  // namespace velmora

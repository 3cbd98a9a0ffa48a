// The kinds that hold texts only: ID3v1, RIFF INFO and AIFF text chunks.
#include <taglib/id3v1tag.h>
#include <taglib/infotag.h>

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
    {"IMUS", "COMPOSER"}, {"IBPM", "BPM"},         {"ICOP", "COPYRIGHT"},
};

}  // namespace

TagLib::PropertyMap id3v1_items(TagLib::Tag* tag) {
  return static_cast<TagLib::ID3v1::Tag*>(tag)->properties();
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

TagLib::PropertyMap aiff_text_items(AudioFile& audio) {
  return static_cast<AiffFile*>(audio.file.get())->text_items();
}

}  // namespace velmora

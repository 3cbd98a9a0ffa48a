#include <taglib/mp4tag.h>

#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

TagLib::MP4::Tag* mp4(TagLib::Tag* tag) {
  return static_cast<TagLib::MP4::Tag*>(tag);
}

// iTunes keeps the musical key in a free-form item TagLib 1.13 does not map.
constexpr const char* kKeyItem = "----:com.apple.iTunes:initialkey";

const char* cover_mime(TagLib::MP4::CoverArt::Format f) {
  switch (f) {
    case TagLib::MP4::CoverArt::JPEG:
      return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    default:
      return "";
  }
}

}  // namespace

TagLib::PropertyMap mp4_items(TagLib::Tag* tag) {
  TagLib::PropertyMap items = mp4(tag)->properties();
  for (const auto& [name, item] : mp4(tag)->itemMap()) {
    if (name.upper() == TagLib::String(kKeyItem).upper()) {
      for (const auto& s : item.toStringList()) items["INITIALKEY"].append(s);
    }
  }
  return items;
}

// MP4 has no picture types: every cover counts as a front cover.
std::vector<TagPicture> mp4_pictures(TagLib::Tag* tag) {
  std::vector<TagPicture> out;
  if (!mp4(tag)->contains("covr")) return out;
  for (const auto& art : mp4(tag)->item("covr").toCoverArtList()) {
    std::string mime = cover_mime(art.format());
    if (mime.empty()) mime = sniff_image_mime(art.data());
    out.push_back({true, mime, art.data()});
  }
  return out;
}

}  // namespace velmora

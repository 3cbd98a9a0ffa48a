#include <taglib/mp4tag.h>

#include "commands_session/tags/read_tags.h"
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

TagLib::MP4::CoverArt::Format cover_format(const std::string& mime) {
  if (mime == "image/jpeg") return TagLib::MP4::CoverArt::JPEG;
  if (mime == "image/png") return TagLib::MP4::CoverArt::PNG;
  if (mime == "image/bmp") return TagLib::MP4::CoverArt::BMP;
  if (mime == "image/gif") return TagLib::MP4::CoverArt::GIF;
  return TagLib::MP4::CoverArt::Unknown;
}

bool is_key_item(const TagLib::String& name) {
  return name.upper() == TagLib::String(kKeyItem).upper();
}

// trkn holds the number and the total in 16 bits each: a larger one would wrap, so it
// is not written (a number too large drops the total with it).
void fit_track(TagLib::PropertyMap& items) {
  const auto it = items.find("TRACKNUMBER");
  if (it == items.end() || it->second.isEmpty()) return;
  const std::string text = it->second.front().to8Bit(true);
  const size_t slash = text.find('/');
  const auto fits = [](std::string_view part) {
    const auto n = read_u32(part);
    return n && *n <= 0xFFFF;
  };
  if (!fits(std::string_view(text).substr(0, slash))) {
    items.erase("TRACKNUMBER");
  } else if (slash != std::string::npos && !fits(std::string_view(text).substr(slash + 1))) {
    items.replace("TRACKNUMBER", TagLib::StringList(TagLib::String(text.substr(0, slash))));
  }
}

}  // namespace

TagLib::PropertyMap mp4_items(TagLib::Tag* tag) {
  TagLib::PropertyMap items = mp4(tag)->properties();
  for (const auto& [name, item] : mp4(tag)->itemMap()) {
    if (is_key_item(name)) {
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

void mp4_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  TagLib::PropertyMap known = items;
  known.erase("INITIALKEY");
  fit_track(known);
  mp4(tag)->setProperties(known);
  std::vector<TagLib::String> old_keys;
  for (const auto& [name, item] : mp4(tag)->itemMap()) {
    if (is_key_item(name)) old_keys.push_back(name);
  }
  for (const auto& name : old_keys) mp4(tag)->removeItem(name);
  const auto key = items.find("INITIALKEY");
  if (key != items.end() && !key->second.isEmpty())
    mp4(tag)->setItem(kKeyItem, TagLib::MP4::Item(key->second));
}

// Players show the first cover; with no picture types, the new one must be the only one.
void mp4_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data,
                         const std::string& mime) {
  TagLib::MP4::CoverArtList covers;
  covers.append(TagLib::MP4::CoverArt(cover_format(mime), data));
  mp4(tag)->setItem("covr", TagLib::MP4::Item(covers));
}

void mp4_remove_pictures(TagLib::Tag* tag) {
  mp4(tag)->removeItem("covr");
}

}  // namespace velmora

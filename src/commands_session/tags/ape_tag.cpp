/*
 * Reads and edits APE tags through the generic tag pointer, with pictures handled apart from text
 * items. Reading and removing pictures pick out the same binary items, whatever the case of their
 * keys.
 */
#include <taglib/apetag.h>

#include "commands_session/tags/tag_kinds.h"

namespace velmora {

namespace {

// An unchecked cast: the caller must pass a tag that really is an APE tag.
TagLib::APE::Tag* ape(TagLib::Tag* tag) {
  return static_cast<TagLib::APE::Tag*>(tag);
}

}  // namespace

TagLib::PropertyMap ape_items(TagLib::Tag* tag) {
  return ape(tag)->properties();
}

// Cover art is a binary item "Cover Art (Type)": a description, a zero byte, the image.
std::vector<TagPicture> ape_pictures(TagLib::Tag* tag) {
  std::vector<TagPicture> out;
  for (const auto& [key, item] : ape(tag)->itemListMap()) {
    if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART ("))
      continue;
    const TagLib::ByteVector value = item.binaryData();
    const int zero = value.find('\0');
    // For "a.jpg", a zero byte and the image, the zero is at 5 and the image starts at 6. Without
    // a zero the whole value is taken as the image.
    const TagLib::ByteVector data =
        zero < 0 ? value : value.mid(static_cast<unsigned int>(zero) + 1);
    out.push_back({key.upper() == "COVER ART (FRONT)", sniff_image_mime(data), data});
  }
  return out;
}

void ape_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items) {
  ape(tag)->setProperties(items);
}

void ape_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data) {
  // The explicit length matters, because a plain C string would end at the zero and leave the
  // value empty.
  TagLib::ByteVector value("\0", 1);  // no description
  value.append(data);
  ape(tag)->setData("Cover Art (Front)", value);
}

void ape_remove_pictures(TagLib::Tag* tag) {
  std::vector<TagLib::String> covers;
  for (const auto& [key, item] : ape(tag)->itemListMap()) {
    if (item.type() == TagLib::APE::Item::Binary && key.upper().startsWith("COVER ART ("))
      covers.push_back(key);
  }
  // Removed in a second pass, so the map does not change while it is being walked.
  for (const auto& key : covers) ape(tag)->removeItem(key);
}

}  // namespace velmora

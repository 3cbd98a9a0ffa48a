#pragma once
// Every tag kind seen the same way: a map of generic items keyed by meaning
// (TITLE, ARTIST, DATE, TRACKNUMBER, BPM, INITIALKEY, ...) plus a list of pictures.
// Each kind converts in its own file; properties() is called on the concrete tag
// classes because TagLib 1.13 does not make it virtual.

#include <string>
#include <string_view>
#include <vector>

#include <taglib/tbytevector.h>
#include <taglib/tpropertymap.h>

#include "commands_session/tags/audio_file.h"

namespace velmora {

struct TagPicture {
  bool front_cover = false;
  std::string mime;  // as the file says it, unchecked
  TagLib::ByteVector data;
};

TagLib::PropertyMap tag_items(AudioFile& audio, const TagRef& tag);
std::vector<TagPicture> tag_pictures(AudioFile& audio, const TagRef& tag);

// Writing. The items replace the tag's items; a kind drops items it has no place for.
void set_tag_items(const TagRef& tag, const TagLib::PropertyMap& items);
// The items as a tag of that kind keeps them: set on an empty one and read back, so
// with the kind's own conversions (numeric ID3v2 genres, MP4's 16-bit track numbers).
TagLib::PropertyMap items_as_kept(AudioFile& audio, TagKind kind, const TagLib::PropertyMap& items);
bool holds_pictures(TagKind kind);
// Every front cover replaced by this one (MP4, which has no picture types: every cover).
void set_front_cover(AudioFile& audio, const TagRef& tag, const TagLib::ByteVector& data,
                     const std::string& mime);
void remove_pictures(AudioFile& audio, const TagRef& tag);

// A picture's MIME text made safe to pass on: the known image types in their usual
// spelling, another plain "type/subtype" token as it is, anything else "image/jpeg".
std::string clean_picture_mime(std::string_view mime);
// The image type told by the leading bytes, "" when unknown (for kinds without a MIME field).
std::string sniff_image_mime(const TagLib::ByteVector& data);

// A MIME text for writing: the known image types in their usual spelling, whatever
// the case; any other text as it is.
std::string known_picture_mime(std::string_view mime);

// Per kind, in the kind's own file.
TagLib::PropertyMap id3v2_items(TagLib::Tag* tag);
std::vector<TagPicture> id3v2_pictures(TagLib::Tag* tag);
void id3v2_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
// Before a save in that version: frames TagLib would drop there kept in forms it holds.
void id3v2_keep_for_version(TagLib::Tag* tag, Id3Version version);
void id3v2_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data,
                           const std::string& mime);
void id3v2_remove_pictures(TagLib::Tag* tag);

TagLib::PropertyMap mp4_items(TagLib::Tag* tag);
std::vector<TagPicture> mp4_pictures(TagLib::Tag* tag);
void mp4_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
void mp4_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data, const std::string& mime);
void mp4_remove_pictures(TagLib::Tag* tag);

TagLib::PropertyMap xiph_items(TagLib::Tag* tag);
std::vector<TagPicture> xiph_pictures(AudioFile& audio, TagLib::Tag* tag);
void xiph_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
void xiph_set_front_cover(AudioFile& audio, TagLib::Tag* tag, const TagLib::ByteVector& data,
                          const std::string& mime);
void xiph_remove_pictures(AudioFile& audio, TagLib::Tag* tag);

TagLib::PropertyMap ape_items(TagLib::Tag* tag);
std::vector<TagPicture> ape_pictures(TagLib::Tag* tag);
void ape_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
void ape_set_front_cover(TagLib::Tag* tag, const TagLib::ByteVector& data);
void ape_remove_pictures(TagLib::Tag* tag);

TagLib::PropertyMap id3v1_items(TagLib::Tag* tag);
void id3v1_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
TagLib::PropertyMap riff_info_items(TagLib::Tag* tag);
void riff_info_set_items(TagLib::Tag* tag, const TagLib::PropertyMap& items);
TagLib::PropertyMap aiff_text_items(AudioFile& audio);

}  // namespace velmora

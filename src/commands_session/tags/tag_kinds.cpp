/*
 * Routes each operation on a tag, reading or writing its items and pictures, to the functions of
 * the tag's kind, and brings the MIME texts of pictures into a usual form. The kind in a TagRef
 * must match the object behind its pointer, since the per-kind functions receive a plain
 * TagLib::Tag and cannot learn the kind from the call. items_as_kept joins the writing and reading
 * routes on an empty tag in memory, which shows what a kind would keep without touching the file.
 */
#include "commands_session/tags/tag_kinds.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>
#include <taglib/xiphcomment.h>

#include <memory>

#include "naming/utf8.h"

namespace velmora {

namespace {

// The slash is not among these characters, so clean_picture_mime can admit the first one by its
// position and still refuse a second.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
}

// The spelling is compared with lower-cased input, so it has to be lower case itself. "image/jpg"
// is the row that is changed into another name.
struct KnownMime {
  const char* spelling;
  const char* mime;
};

constexpr KnownMime kKnownMimes[] = {
    {"image/png", "image/png"},   {"image/jpeg", "image/jpeg"}, {"image/jpg", "image/jpeg"},
    {"image/tiff", "image/tiff"}, {"image/bmp", "image/bmp"},   {"image/gif", "image/gif"},
};

}  // namespace

// "IMAGE/JPG" becomes "image/jpeg", while an unknown text comes back with its own upper and lower
// case, not the lowered copy.
std::string known_picture_mime(std::string_view mime) {
  const std::string lower = ascii_lower(mime);
  for (const auto& k : kKnownMimes) {
    if (lower == k.spelling) return k.mime;
  }
  return std::string(mime);
}

std::string clean_picture_mime(std::string_view mime) {
  const std::string lower = ascii_lower(mime);
  for (const auto& k : kKnownMimes) {
    if (lower == k.spelling) return k.mime;
  }
  const size_t slash = mime.find('/');
  // A type and a subtype must both be there, and the loop then stops at the first character that
  // is not allowed. "image/webp" passes as it is; "png", "image/" and "a/b/c" all turn into
  // "image/jpeg".
  bool plain = slash != std::string_view::npos && slash > 0 && slash + 1 < mime.size();
  for (size_t i = 0; plain && i < mime.size(); ++i) plain = i == slash || is_token_char(mime[i]);
  return plain ? std::string(mime) : "image/jpeg";
}

std::string sniff_image_mime(const TagLib::ByteVector& d) {
  if (d.startsWith(TagLib::ByteVector("\x89PNG", 4))) return "image/png";
  if (d.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3))) return "image/jpeg";
  if (d.startsWith("GIF8")) return "image/gif";
  if (d.startsWith("BM")) return "image/bmp";
  // TIFF has two byte orders. The second pattern needs its length spelled out because it contains
  // a NUL, at which a plain C string would end after "MM".
  if (d.startsWith("II*") || d.startsWith(TagLib::ByteVector("MM\0*", 4))) return "image/tiff";
  return "";
}

// With no default label a compiler can warn here when a kind is added to the enum. AIFF text is
// read from the audio file itself, so `t.tag` is not used for it.
TagLib::PropertyMap tag_items(AudioFile& audio, const TagRef& t) {
  switch (t.kind) {
    case TagKind::id3v2:
      return id3v2_items(t.tag);
    case TagKind::mp4_ilst:
      return mp4_items(t.tag);
    case TagKind::vorbis_comments:
      return xiph_items(t.tag);
    case TagKind::ape:
      return ape_items(t.tag);
    case TagKind::id3v1:
      return id3v1_items(t.tag);
    case TagKind::riff_info:
      return riff_info_items(t.tag);
    case TagKind::aiff_text:
      return aiff_text_items(audio);
  }
  return {};
}

std::vector<TagPicture> tag_pictures(AudioFile& audio, const TagRef& t) {
  switch (t.kind) {
    case TagKind::id3v2:
      return id3v2_pictures(t.tag);
    case TagKind::mp4_ilst:
      return mp4_pictures(t.tag);
    case TagKind::vorbis_comments:
      return xiph_pictures(audio, t.tag);
    case TagKind::ape:
      return ape_pictures(t.tag);
    default:
      return {};  // ID3v1, RIFF INFO and AIFF text hold no pictures
  }
}

void set_tag_items(const TagRef& t, const TagLib::PropertyMap& items) {
  switch (t.kind) {
    case TagKind::id3v2:
      id3v2_set_items(t.tag, items);
      break;
    case TagKind::mp4_ilst:
      mp4_set_items(t.tag, items);
      break;
    case TagKind::vorbis_comments:
      xiph_set_items(t.tag, items);
      break;
    case TagKind::ape:
      ape_set_items(t.tag, items);
      break;
    case TagKind::id3v1:
      id3v1_set_items(t.tag, items);
      break;
    case TagKind::riff_info:
      riff_info_set_items(t.tag, items);
      break;
    case TagKind::aiff_text:
      break;  // never a write target
  }
}

TagLib::PropertyMap items_as_kept(AudioFile& audio, TagKind kind,
                                  const TagLib::PropertyMap& items) {
  // This owns the temporary tag while the TagRef below only points to it, so it has to live until
  // the items are read back.
  std::unique_ptr<TagLib::Tag> empty;
  switch (kind) {
    case TagKind::id3v2:
      empty = std::make_unique<TagLib::ID3v2::Tag>();
      break;
    case TagKind::mp4_ilst:
      empty = std::make_unique<TagLib::MP4::Tag>();
      break;
    case TagKind::vorbis_comments:
      empty = std::make_unique<TagLib::Ogg::XiphComment>();
      break;
    case TagKind::ape:
      empty = std::make_unique<TagLib::APE::Tag>();
      break;
    case TagKind::id3v1:
      empty = std::make_unique<TagLib::ID3v1::Tag>();
      break;
    case TagKind::riff_info:
      empty = std::make_unique<TagLib::RIFF::Info::Tag>();
      break;
    case TagKind::aiff_text:
      return items;  // never a write target
  }
  const TagRef tag{kind, empty.get()};
  set_tag_items(tag, items);
  // The result depends on the items and the kind alone: AIFF text, the kind whose items come from
  // `audio`, has already returned above.
  return tag_items(audio, tag);
}

// This has to agree with the cases of tag_pictures, set_front_cover and remove_pictures; a new
// kind with pictures needs an entry in each of them.
bool holds_pictures(TagKind kind) {
  return kind == TagKind::id3v2 || kind == TagKind::mp4_ilst || kind == TagKind::vorbis_comments ||
         kind == TagKind::ape;
}

// A kind without pictures is left as it is and the caller gets no sign of it; holds_pictures
// answers that beforehand. The APE route takes no MIME text, so `mime` has no effect there.
void set_front_cover(AudioFile& audio, const TagRef& t, const TagLib::ByteVector& data,
                     const std::string& mime) {
  switch (t.kind) {
    case TagKind::id3v2:
      id3v2_set_front_cover(t.tag, data, mime);
      break;
    case TagKind::mp4_ilst:
      mp4_set_front_cover(t.tag, data, mime);
      break;
    case TagKind::vorbis_comments:
      xiph_set_front_cover(audio, t.tag, data, mime);
      break;
    case TagKind::ape:
      ape_set_front_cover(t.tag, data);
      break;
    default:
      break;
  }
}

// This removes pictures of every type, not just front covers, and as in set_front_cover a kind
// without pictures is passed over silently.
void remove_pictures(AudioFile& audio, const TagRef& t) {
  switch (t.kind) {
    case TagKind::id3v2:
      id3v2_remove_pictures(t.tag);
      break;
    case TagKind::mp4_ilst:
      mp4_remove_pictures(t.tag);
      break;
    case TagKind::vorbis_comments:
      xiph_remove_pictures(audio, t.tag);
      break;
    case TagKind::ape:
      ape_remove_pictures(t.tag);
      break;
    default:
      break;
  }
}

}  // namespace velmora

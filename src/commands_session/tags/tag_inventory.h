#pragma once
// Every tag of a file as the file's own bytes lay it out, taken before a write and
// after it to prove that the write changed only what it was asked to. TagLib's
// generic view is what loses frames and items, so it is not used here: frame ids
// and item keys with their decoded content (texts as UTF-8 values, binary payloads
// byte for byte); text encodings, padding, unsynchronisation and frame flags are
// not compared.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <taglib/tbytevector.h>

#include "commands_session/tags/audio_file.h"
#include "state/result.h"
#include "state/settings.h"

namespace velmora {

// One frame, item, field, picture block or text chunk of a tag.
struct TagEntry {
  TagKind kind;
  std::string key;                  // as messages name it: "TIPL", "----:com.apple.iTunes:ASIN"
  std::vector<std::string> fields;  // its content, decoded: a comment's language, description, text
  bool operator==(const TagEntry&) const = default;
  auto operator<=>(const TagEntry&) const = default;
};

struct TagInventory {
  std::vector<TagEntry> entries;
  unsigned int id3v2_version = 0;  // of the file's first ID3v2 tag; 0: none
};

enum class PictureChange : uint8_t { keep, set, remove };

// What a write may change: in the kinds it writes, every item of the plan's fields,
// and the pictures as the change says.
struct WriteScope {
  std::vector<TagKind> written;
  PictureChange pictures = PictureChange::keep;
  Id3Version id3_version = Id3Version::v23;
};

// Reads through the file's stream; the stream's failure when a read fails.
Result<TagInventory> take_inventory(AudioFile& audio);

// The key of an entry outside the scope that the write lost, changed or added,
// after the conversions the chosen ID3v2 version needs; none when every one was kept.
std::optional<std::string> first_difference(const TagInventory& before, const TagInventory& after,
                                            const WriteScope& scope);

// Per tag kind, in their own files. `tag` is the whole tag (ID3v2: header and body),
// a FLAC metadata block's payload or a comment packet past its signature.
void id3v2_entries(const TagLib::ByteVector& tag, TagKind kind, TagInventory& out);
void ape_entries(const TagLib::ByteVector& items, unsigned int count, TagInventory& out);
void vorbis_entries(const TagLib::ByteVector& comment, TagInventory& out);
void flac_picture_entry(const TagLib::ByteVector& block, const char* key, TagInventory& out);
void mp4_entries(const TagLib::ByteVector& ilst, TagInventory& out);

// Whether the write owns the entry, which it may then change or drop.
bool id3v2_owned(const TagEntry& e, PictureChange pictures);
// The entries as a tag of the chosen version holds them, in the conversions that
// version needs: Version 2.3 keeps some version 2.4 frames under other names.
std::vector<TagEntry> id3v2_in_version(std::vector<TagEntry> entries, unsigned int from,
                                       Id3Version to);

}  // namespace velmora

#pragma once
// Writing a track's tags and artwork into one audio file, then proving the result by
// reading the file back. Processing calls it on a private temporary copy only, and
// puts the copy in place only on success: a damaged file must never pass. The file is
// not synced here; its placement syncs it once before it takes a name.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "state/records.h"
#include "state/result.h"
#include "state/settings.h"

namespace velmora {

struct ArtworkKeep {};
struct ArtworkSet {
  std::vector<uint8_t> data;
  std::string mime;
};
struct ArtworkRemove {};
// What the writer does to the pictures of every tag that can hold them.
using ArtworkChange = std::variant<ArtworkKeep, ArtworkSet, ArtworkRemove>;

// "no se pudo escribir la etiqueta {kind}: {cause}"
std::string tag_write_error(const char* kind_name, const std::string& cause);

// Writes and verifies; the error text is the whole chain ("step: cause: ...").
Result<void> write_tags(const std::string& path, const TagData& tags, const ArtworkChange& artwork,
                        Id3Version id3_version);

// Processing's plan carries the three fields the writer reads.
template <class Plan>
Result<void> write_tags(const std::string& path, const Plan& plan) {
  return write_tags(path, plan.tags, plan.artwork, plan.id3_version);
}

// Tests only: the primary tag is saved without the item of this generic key (TITLE,
// ALBUMARTIST, ...), as a tag that silently loses it would; "" for none.
void lose_item_when_saving_for_tests(std::string key);
// Tests only: runs on the file after the last save, before the audio is proven, as a
// writer that damages what it saves would; null for none.
void after_saving_for_tests(std::function<void(const std::string&)> change);

// A value as the read-back message shows it: None, or Some("text") with quotes,
// backslashes and control characters escaped.
std::string shown_value(const OptText& value);

}  // namespace velmora

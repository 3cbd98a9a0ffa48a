#pragma once
// Reading what an audio file already says about itself: its tags as one TagData,
// one embedded picture, its duration and its audio bit rate. Changes nothing on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <taglib/tpropertymap.h>

#include "state/records.h"
#include "state/result.h"

namespace velmora {

struct FileTags {
  TagData tags;
  std::optional<Artwork> picture;
  std::optional<double> duration_secs;   // only when greater than 0
  std::optional<uint32_t> bitrate_kbps;  // the audio stream's; only when known and not 0
};

// The error is the system's text (open) or the reader's own (format, parse), alone.
Result<FileTags> read_tags(const std::string& path);

// The fields a tag's generic items give, as read_tags reads them from the chosen tag.
TagData read_fields(const TagLib::PropertyMap& items);

// A trimmed artist text split at the first featuring separator that has text on
// both sides: (artist, featured); featured is none when no separator splits.
std::pair<std::string, OptText> split_featured(std::string_view artist);

// The leading run of ASCII digits when it is exactly four long.
std::optional<std::string> year_from_date(std::string_view text);
// Digits with an optional leading "+", no spaces, within 32 bits.
std::optional<uint32_t> read_u32(std::string_view text);

}  // namespace velmora

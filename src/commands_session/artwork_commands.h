#pragma once
// The artwork commands. They work on the session record only: what they set
// decides what processing later does with the file's pictures.

#include <optional>
#include <string>

#include "state/app_state.h"
#include "state/records.h"

namespace velmora {

// At most this much of an image file is read.
inline constexpr uint64_t kArtworkFileLimit = 512ull * 1024 * 1024;

std::string track_gone_text(const std::string& id);

// set_artwork_from_file's first two steps, on the blocking pool: reads the file and
// normalises it. The track is looked up only afterwards (set_manual_artwork).
Result<Artwork> read_artwork_file(const std::string& path);
Result<TrackInfo> set_manual_artwork(AppState& state, const std::string& id, Artwork artwork);

Result<TrackInfo> clear_artwork(AppState& state, const std::string& id);

// A data URL of the stored picture (whole, or as a JPEG thumbnail), or none when the
// track has no picture or its thumbnail cannot be made.
Result<std::optional<std::string>> get_artwork(AppState& state, const std::string& id, bool thumb);

}  // namespace velmora

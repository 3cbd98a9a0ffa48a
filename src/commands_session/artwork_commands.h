#pragma once
// The artwork commands. They work on the session record only: what they set
// decides what processing later does with the file's pictures.

#include <mutex>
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
// track has no picture or its thumbnail cannot be made. The picture is copied out
// first, so a thumbnail that waits for its turn still shows the one stored when asked.
// Runs on the pool: a thumbnail decodes the whole stored picture.
Result<std::optional<std::string>> get_artwork(AppState& state, const std::string& id, bool thumb);

// Thumbnails decode one at a time: a large progressive cover holds hundreds of MB while
// it decodes, and the page asks for several at once, maybe beside an analysis. A test
// may hold the turn; it can see how many calls wait for it.
std::mutex& thumbnail_turn();
size_t thumbnails_waiting();

}  // namespace velmora

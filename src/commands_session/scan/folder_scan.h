#pragma once
// The folder scan: walks the folders and files the user gave, reads each new
// supported audio file and appends it to the session as a track.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/records.h"

namespace velmora {

class App;
class Call;

using ScanClock = std::function<std::chrono::steady_clock::time_point()>;

// At most one folder event per 80 ms; `last` is when the previous one left.
struct ScanThrottle {
  ScanClock now;
  std::chrono::steady_clock::time_point last;
};

// "mp3", "wav", "m4a", "aac", "aif", "flac" or "aiff" in any ASCII case.
bool is_supported_audio_file(std::string_view path);

// Sends "scan-progress" unless a folder is named and 80 ms or less have passed since
// the last one; an empty folder (the final event) always goes.
void emit_scan_progress(ScanThrottle& throttle, const App& app, uint64_t found,
                        const std::string& current_dir);

// The blocking body. Throws when the state is missing, a lock is poisoned or no
// track id can be made: the scan then adds nothing.
std::vector<TrackInfo> scan_folders(const App& app, const std::vector<std::string>& paths,
                                    bool recursive,
                                    ScanClock clock = std::chrono::steady_clock::now);

// The command body: runs the scan on the blocking pool and answers the added tracks.
void scan_paths(Call& call, std::vector<std::string> paths, bool recursive);

}  // namespace velmora

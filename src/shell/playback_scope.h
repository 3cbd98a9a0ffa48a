#pragma once
// The files the page may play: exact paths of regular files, admitted one at a time
// by allow_playback. The set only grows for the life of the process; the local
// server that plays files to the page asks it before serving anything.

#include <mutex>
#include <set>
#include <string>

#include "state/result.h"

namespace velmora {

struct PlaybackScope {
  std::mutex mutex;
  std::set<std::string> paths;
};

// Adds the path when it names a regular file (links followed).
Result<void> admit_file(PlaybackScope& scope, const std::string& path);
// True only for a path admitted exactly as given that still names a regular file.
bool is_admitted(PlaybackScope& scope, const std::string& path);

}  // namespace velmora

#pragma once
// The files the page may play: exact paths of regular files, admitted one at a time
// by allow_playback. The set only grows for the life of the process; the local
// server that plays files to the page asks it before serving anything.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "state/result.h"

namespace velmora {

struct PlaybackScope {
  std::mutex mutex;
  // The path as the page knows it (bytes that are not UTF-8 shown as U+FFFD) to the
  // file's own path.
  std::map<std::string, std::string> paths;
};

// Adds the path when it names a regular file (links followed). Of two files whose
// names read the same, the one admitted last is served: the one just asked for.
Result<void> admit_file(PlaybackScope& scope, const std::string& path);
// The file to serve for a path admitted exactly as the page knows it, while it still
// names a regular file.
std::optional<std::string> admitted_file(PlaybackScope& scope, const std::string& path);
bool is_admitted(PlaybackScope& scope, const std::string& path);

}  // namespace velmora

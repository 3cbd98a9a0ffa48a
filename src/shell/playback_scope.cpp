#include "shell/playback_scope.h"

#include <filesystem>

namespace velmora {

namespace {

bool is_regular(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<void> admit_file(PlaybackScope& scope, const std::string& path) {
  if (!is_regular(path)) return err("no es un archivo normal: " + path);
  std::lock_guard<std::mutex> lock(scope.mutex);
  scope.paths.insert(path);
  return {};
}

bool is_admitted(PlaybackScope& scope, const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(scope.mutex);
    if (!scope.paths.contains(path)) return false;
  }
  // A folder or device put in an admitted file's place is never served.
  return is_regular(path);
}

}  // namespace velmora

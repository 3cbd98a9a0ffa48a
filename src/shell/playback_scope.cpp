/*
 * Admission files each path under its valid UTF-8 form, and a lookup by that form gives back the
 * real path after a fresh check on disk. Disk checks run with the lock released.
 */
#include "shell/playback_scope.h"

#include <filesystem>

#include "naming/unicode.h"

namespace velmora {

namespace {

bool is_regular(const std::string& path) {
  // With an error_code the check does not throw; a missing path simply counts as not regular.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<void> admit_file(PlaybackScope& scope, const std::string& path) {
  if (!is_regular(path)) return err("no es un archivo normal: " + path);
  std::lock_guard<std::mutex> lock(scope.mutex);
  scope.paths.insert_or_assign(valid_utf8(path), path);
  return {};
}

std::optional<std::string> admitted_file(PlaybackScope& scope, const std::string& path) {
  std::string file;
  {
    std::lock_guard<std::mutex> lock(scope.mutex);
    const auto it = scope.paths.find(path);
    if (it == scope.paths.end()) return std::nullopt;
    file = it->second;
  }
  // A folder or device put in an admitted file's place is never served.
  if (!is_regular(file)) return std::nullopt;
  return file;
}

bool is_admitted(PlaybackScope& scope, const std::string& path) {
  return admitted_file(scope, path).has_value();
}

}  // namespace velmora

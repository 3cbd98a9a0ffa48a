#include "commands_session/raw_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "naming/unicode.h"
#include "state/records.h"

namespace velmora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool exists_here(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The name as the JSON writer passes it on (the shell's file dialog and drops): it
// gives one U+FFFD for a cut-off sequence of several bytes where valid_utf8 gives one
// for each byte.
std::string as_json_reads(std::string_view name) {
  return nlohmann::json::parse(json_text(nlohmann::json(std::string(name)))).get<std::string>();
}

bool reads_as(std::string_view name, std::string_view shown) {
  return valid_utf8(name) == shown || as_json_reads(name) == shown;
}

// The smallest entry of `folder` whose name reads as `shown`.
std::optional<std::string> entry_reading_as(const std::string& folder, std::string_view shown) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!reads_as(name, shown)) continue;
    if (!found || name < *found) found = std::string(name);
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string resolve_readable_path(const std::string& path) {
  if (path.find(kReplacement) == std::string::npos || exists_here(path)) return path;
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, slash - start);
    std::string next = out + std::string(part);
    if (part.find(kReplacement) != std::string_view::npos && !exists_here(next)) {
      auto found = entry_reading_as(out, part);
      if (!found) return path;
      next = out + *found;
    }
    out = std::move(next);
    if (slash < path.size()) out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace velmora

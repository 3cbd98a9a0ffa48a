#include "commands_process/run_paths.h"

#include <sys/stat.h>

#include "commands_process/file_placement.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool occupied(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string run_path_key(const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(path.parent_path().empty() ? "." : path.parent_path(), ec);
  if (ec) return path.lexically_normal().string();
  return (folder / path.filename()).string();
}

void hold_paths(RunPaths& run, const std::vector<fs::path>& paths) {
  std::lock_guard<std::mutex> lock(run.mutex);
  for (const fs::path& p : paths) run.held.insert(run_path_key(p));
}

bool claim_path(RunPaths* run, const fs::path& wanted) {
  if (!run) return true;
  const std::string key = run_path_key(wanted);
  std::lock_guard<std::mutex> lock(run->mutex);
  return run->held.insert(key).second;
}

fs::path claim_numbered_path(RunPaths* run, const fs::path& wanted) {
  if (!run) return free_path(wanted);
  for (unsigned long n = 2;; ++n) {
    const fs::path candidate = numbered_path(wanted, n);
    if (occupied(candidate)) continue;
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->held.insert(run_path_key(candidate)).second) return candidate;
  }
}

}  // namespace velmora

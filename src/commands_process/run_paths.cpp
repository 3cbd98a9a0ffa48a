/*
 * Each path becomes a key, and inserting that key into the run's `held` set under its mutex is the
 * claim, so two tracks cannot both get one name. run_key locks that same non-recursive mutex, so
 * callers work out their keys before locking. Nothing here takes a key out again.
 */
#include "commands_process/run_paths.h"

#include <sys/stat.h>

#include "commands_process/file_placement.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool occupied(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink still counts as taking the name.
  return ::lstat(path.c_str(), &st) == 0;
}

fs::path folder_of(const fs::path& path) {
  // A bare "a.mp3" has an empty parent, which canonical could not resolve.
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The folder resolved, the name as given: one file reached by two spellings of its
// folder is held once. A folder that does not resolve is not remembered: it may exist
// by the next claim.
std::string run_key(RunPaths& run, const fs::path& path) {
  const std::string folder = folder_of(path).string();
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    auto found = run.resolved_folders.find(folder);
    if (found != run.resolved_folders.end())
      return (fs::path(found->second) / path.filename()).string();
  }
  std::error_code ec;
  // Disk work stays outside the lock; if two threads resolve one folder, emplace keeps the first
  // result.
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) return path.lexically_normal().string();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.resolved_folders.emplace(folder, resolved.string());
  return (resolved / path.filename()).string();
}

}  // namespace

void hold_paths(RunPaths& run, const std::vector<fs::path>& paths) {
  for (const fs::path& p : paths) {
    std::string key = run_key(run, p);
    std::lock_guard<std::mutex> lock(run.mutex);
    run.held.insert(std::move(key));
  }
}

bool claim_path(RunPaths* run, const fs::path& wanted) {
  if (!run) return true;
  std::string key = run_key(*run, wanted);
  std::lock_guard<std::mutex> lock(run->mutex);
  return run->held.insert(std::move(key)).second;
}

fs::path claim_numbered_path(RunPaths* run, const fs::path& wanted) {
  if (!run) return free_path(wanted);
  const std::string wanted_key = run_key(*run, wanted);
  unsigned long n = 2;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    auto last = run->last_number.find(wanted_key);
    // If the run's highest number for this name is 4, the search starts at 5.
    if (last != run->last_number.end()) n = last->second + 1;
  }
  for (;; ++n) {
    const fs::path candidate = numbered_path(wanted, n);
    if (occupied(candidate)) continue;
    std::string key = run_key(*run, candidate);
    std::lock_guard<std::mutex> lock(run->mutex);
    // Another track may hold this name without having created the file yet, so a free disk is not
    // enough.
    if (!run->held.insert(std::move(key)).second) continue;
    unsigned long& last = run->last_number[wanted_key];
    if (n > last) last = n;
    return candidate;
  }
}

}  // namespace velmora

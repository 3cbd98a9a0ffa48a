#pragma once
// The paths one processing run holds: every selected original as it stood when the
// run started, and every name a track of the run has chosen for its output. No track
// of the run replaces or moves aside a path the run holds, whatever order the tracks'
// tasks run in: a track that wants one takes a numbered name instead.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velmora {

struct RunPaths {
  std::mutex mutex;
  std::set<std::string> held;
  // Per wanted name, the highest number the run gave it: the next track wanting it
  // goes on from there instead of probing every name the run already took.
  std::map<std::string, unsigned long> last_number;
  // Folders as given, resolved once per run: every track of a run claims names in
  // the same few folders.
  std::map<std::string, std::string> resolved_folders;
};

void hold_paths(RunPaths& run, const std::vector<std::filesystem::path>& paths);

// Holds `wanted` for the caller unless the run already holds it; true when it did.
bool claim_path(RunPaths* run, const std::filesystem::path& wanted);

// The first "stem (n).ext" beside `wanted`, n from 2 or else just above the highest
// number the run gave `wanted`, that nothing occupies and the run does not hold, now
// held for the caller. Without a run: free_path.
std::filesystem::path claim_numbered_path(RunPaths* run, const std::filesystem::path& wanted);

}  // namespace velmora

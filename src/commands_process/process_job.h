#pragma once
// process_tracks and its job: the run values are settled once, stale temporary
// copies of an interrupted run are swept, and the tracks are processed three at a
// time with progress events, honouring the cancel flag between tracks.

#include <filesystem>
#include <string>
#include <vector>

#include "commands_process/process_plan.h"
#include "commands_process/temp_sweep.h"
#include "state/result.h"

namespace velmora {

class App;
struct AppState;

inline constexpr int kProcessPermits = 3;

// Starts the job and answers once it runs; fails only on an empty selection or a
// job already running.
Result<void> process_tracks(App& app, AppState& state, const std::vector<std::string>& ids,
                            bool allow_overwrite);

// The job: never awaited; frees the busy flag when it ends.
void run_process_job(const App& app, std::vector<Track> tracks, RunValues run);

// The folders whose stale temporary files a run removes: each track's folder, its
// "Velmora" subfolder in copy mode without an output folder, and the output folder;
// each folder once.
std::vector<std::filesystem::path> sweep_folders(const std::vector<Track>& tracks,
                                                 const Settings& settings);

}  // namespace velmora

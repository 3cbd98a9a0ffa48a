#pragma once
// The analysis command: starts one job over the chosen tracks and answers at once;
// the job reports through "analyze-progress", "track-updated" and "analyze-done".
#include <string>
#include <vector>

#include "state/result.h"

namespace velmora {

class App;
struct AppState;

Result<void> analyze_tracks(const App& app, AppState& state, const std::vector<std::string>& ids);

// Identifies the tracks four at a time, marks interrupted ones failed, groups duplicates
// over the session, announces the end and frees the busy flag.
void run_analysis_job(const App& app, std::vector<std::string> ids);

}  // namespace velmora

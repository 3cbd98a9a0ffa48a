#pragma once
// Processing one track on the blocking pool: checks, file work, history and library
// rows, the session entry and its "track-updated". Every problem becomes the track's
// status and error; the answer says only whether the track ended done, and
// `skipped`, when given, whether a check skipped it (counted apart from failures).

#include <ctime>
#include <string>

#include "commands_process/process_plan.h"

namespace velmora {

class App;

bool process_track(const App& app, const Track& track, const RunValues& run,
                   bool* skipped = nullptr);

// Local time with its offset as RFC 3339: a fraction of 3, 6 or 9 digits only when
// the sub-second part is not zero, and "+00:00" rather than "Z".
std::string rfc3339_local(const timespec& when);
std::string rfc3339_now();

}  // namespace velmora

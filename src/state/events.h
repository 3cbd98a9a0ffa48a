#pragma once
// The events the back end sends on its own. Fire and forget: nothing waits for
// the page and a failed emission is dropped.

#include <cstdint>
#include <string>

#include "state/records.h"

namespace velmora {

class App;

struct JobProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string current;  // file being worked on; empty at the start and in "process-done"
  uint64_t ok = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;  // processing only: tracks a check left alone, apart from failures
};

std::string job_progress_json(const JobProgress& p);

// Sends an event with a JSON payload. Callers hold none of the state's locks.
void emit_event(const App& app, const std::string& name, const std::string& payload_json);
void emit_track_updated(const App& app, const TrackInfo& info);
void emit_progress(const App& app, const std::string& name, JobProgress progress);

// A job's task that died: its track, when it still shows `stuck` (processing or
// analyzing), becomes failed with `error` and is announced. Never throws: with the
// session out of reach (a poisoned lock) nothing more can be said.
void fail_stuck_track(const App& app, const std::string& id, TrackStatus stuck,
                      const std::string& error);

}  // namespace velmora

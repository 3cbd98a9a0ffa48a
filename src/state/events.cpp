/*
 * Turns progress and track changes into named events with JSON payloads for the shell's emit
 * callback, doing nothing when none is set. The sending helpers all end in emit_event, which
 * checks the lock rule first, so data is copied out under the lock and sent after its release.
 */
#include "state/events.h"

#include "state/app.h"
#include "state/app_state.h"
#include "state/guarded.h"

namespace velmora {

std::string job_progress_json(const JobProgress& p) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["done"] = p.done;
  out["total"] = p.total;
  out["current"] = p.current;
  out["ok"] = p.ok;
  out["failed"] = p.failed;
  out["skipped"] = p.skipped;
  return json_text(out);
}

void emit_event(const App& app, const std::string& name, const std::string& payload_json) {
  check_no_state_locks("an event");
  if (!app.shell().emit) return;
  try {
    app.shell().emit(name, payload_json);
  } catch (...) {
    // An event that cannot be sent is lost; the work goes on.
  }
}

void emit_track_updated(const App& app, const TrackInfo& info) {
  emit_event(app, "track-updated", track_info_json(info));
}

void emit_progress(const App& app, const std::string& name, JobProgress progress) {
  emit_event(app, name, job_progress_json(progress));
}

void fail_stuck_track(const App& app, const std::string& id, TrackStatus stuck,
                      const std::string& error) {
  try {
    std::optional<TrackInfo> info;
    {
      // This block ends before the event is sent, which releases the lock; `info` is the copy that
      // outlives it.
      auto tracks = require_state(app).tracks.lock();
      for (Track& t : *tracks) {
        // A track that has already left `stuck` keeps its newer status and nothing is announced.
        if (t.info.id != id || t.info.status != stuck) continue;
        t.info.status = TrackStatus::failed;
        t.info.error = error;
        info = track_info_of(t);
      }
    }
    if (info) emit_track_updated(app, *info);
  } catch (...) {
  }
}

}  // namespace velmora

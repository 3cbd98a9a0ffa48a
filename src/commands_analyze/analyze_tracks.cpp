#include "commands_analyze/analyze_tracks.h"

#include <cstdio>
#include <latch>
#include <memory>

#include "identify/cache.h"
#include "identify/duplicates/session_duplicates.h"
#include "identify/identify_track.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"
#include "state/runtime.h"

namespace velmora {

namespace {

constexpr size_t kWorkSlots = 4;

// Frees the busy flag however the job ends.
struct AnalysisGuard {
  const App& app;
  ~AnalysisGuard() {
    if (AppState* state = app_state(app)) state->busy.store(false);
  }
};

void emit_done(const App& app) {
  emit_event(app, "analyze-done", "null");
}

void emit_all(const App& app, const std::vector<TrackInfo>& infos) {
  for (const TrackInfo& info : infos) emit_track_updated(app, info);
}

// The ids are handed out in order to at most four workers; each finished track frees its
// worker for the next id. A fixed set of workers keeps a large session from tying up one
// pool thread per waiting track.
struct Queue {
  std::vector<std::string> ids;
  std::atomic<size_t> next{0};
  JobCounters counters;
};

void work(const App& app, Queue& queue, uint64_t task_id) {
  for (size_t i = queue.next.fetch_add(1); i < queue.ids.size(); i = queue.next.fetch_add(1)) {
    try {
      identify_track(app, queue.ids[i], queue.counters);
    } catch (...) {
      const auto failure = std::current_exception();
      std::fprintf(stderr, "tarea de análisis falló: %s\n",
                   task_panic_text(task_id, failure).c_str());
      fail_stuck_track(app, queue.ids[i], TrackStatus::analyzing,
                       "El análisis se interrumpió: " + failure_message(failure));
    }
  }
}

void run_workers(const App& app, Queue& queue) {
  const size_t workers = std::min(kWorkSlots, queue.ids.size());
  std::latch finished(static_cast<std::ptrdiff_t>(workers));
  for (size_t w = 0; w < workers; ++w) {
    try {
      spawn_task([&app, &queue, &finished](uint64_t task_id) {
        work(app, queue, task_id);
        finished.count_down();
      });
    } catch (...) {
      // The workers already started still use the queue: wait for them first.
      finished.count_down(static_cast<std::ptrdiff_t>(workers - w));
      finished.wait();
      throw;
    }
  }
  check_no_state_locks("a wait for the analysis tasks");
  finished.wait();
}

// A step of the job: its failure is told and never keeps "analyze-done" back.
template <class Step>
void job_step(Step step) {
  try {
    step();
  } catch (...) {
    std::fprintf(stderr, "tarea de análisis falló: %s\n",
                 failure_message(std::current_exception()).c_str());
  }
}

std::vector<TrackInfo> fail_interrupted(AppState& state) {
  std::vector<TrackInfo> infos;
  auto tracks = state.tracks.lock();
  for (Track& t : *tracks) {
    if (t.info.status != TrackStatus::analyzing) continue;
    t.info.status = TrackStatus::failed;
    t.info.error = "El análisis se interrumpió.";
    infos.push_back(track_info_of(t));
  }
  return infos;
}

}  // namespace

void run_analysis_job(const App& app, std::vector<std::string> ids) {
  AnalysisGuard guard{app};
  auto queue = std::make_unique<Queue>();
  queue->ids = std::move(ids);
  queue->counters.total = queue->ids.size();
  emit_progress(app, "analyze-progress", JobProgress{0, queue->counters.total, "", 0, 0});
  job_step([&] { run_workers(app, *queue); });
  job_step([&] { emit_all(app, fail_interrupted(require_state(app))); });
  job_step([&] { emit_all(app, regroup_duplicates(require_state(app))); });
  // Every job ends by dropping the web answers past their age, so the cache does not only grow.
  job_step([&] { cache_purge_expired(require_state(app).task_db); });
  emit_done(app);
}

Result<void> analyze_tracks(const App& app, AppState& state, const std::vector<std::string>& ids) {
  if (state.busy.exchange(true)) return err("Ya hay un trabajo en marcha");
  state.cancel.store(false);
  std::vector<std::string> kept;
  try {
    auto tracks = state.tracks.lock();
    for (const std::string& id : ids) {
      const Track* t = find_in_session(*tracks, id);
      if (t && t->info.status != TrackStatus::done) kept.push_back(id);
    }
  } catch (...) {
    // A job that could not start must not keep every later job out.
    state.busy.store(false);
    throw;
  }
  if (kept.empty()) {
    state.busy.store(false);
    emit_done(app);
    return {};
  }
  spawn_task(
      [&app, kept = std::move(kept)](uint64_t) mutable { run_analysis_job(app, std::move(kept)); });
  return {};
}

}  // namespace velmora

/*
 * Runs a batch of selected tracks in the background with a cap on how many are worked on at once.
 * process_tracks takes the busy flag, then start_run fixes the settings, copies the tracks and
 * sweeps folders before it spawns the job. The job gives each track a task of its own, waiting for
 * a free permit first. RunShared joins both sides: tasks add their result to the counts and sign
 * off, and end_job waits for the last one before it frees the busy flag.
 */
#include "commands_process/process_job.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string_view>
#include <unordered_set>

#include "commands_process/file_placement.h"
#include "commands_process/process_track.h"
#include "commands_process/temp_sweep.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"
#include "state/ids.h"
#include "state/runtime.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Shared by the job and its per-track tasks for the life of the run.
struct RunShared {
  std::mutex progress_mutex;
  JobProgress progress;
  std::counting_semaphore<kProcessPermits> permits{kProcessPermits};
  std::mutex tasks_mutex;
  std::condition_variable tasks_ended;
  size_t running = 0;
};

// Emitted under the progress mutex so counts and events reach the page in order.
template <class Change>
void report(const App& app, RunShared& shared, Change change) {
  std::lock_guard<std::mutex> lock(shared.progress_mutex);
  change(shared.progress);
  emit_progress(app, "process-progress", shared.progress);
}

void task_ended(RunShared& shared) {
  std::lock_guard<std::mutex> lock(shared.tasks_mutex);
  --shared.running;
  shared.tasks_ended.notify_all();
}

// Its start was announced by the job, so starts reach the page in selection order.
void process_track_task(const App& app, std::shared_ptr<RunShared> shared, const Track& track,
                        const RunValues& run) {
  bool ok = false;
  bool skipped = false;
  try {
    ok = process_track(app, track, run, &skipped);
  } catch (...) {
    // Counted failed; the run goes on.
    fail_stuck_track(
        app, track.info.id, TrackStatus::processing,
        "El procesamiento se interrumpió: " + failure_message(std::current_exception()));
  }
  // A false result means a skip as well as a failure, so the skipped flag tells them apart; after
  // an exception both are false and the track counts as failed. Reporting before task_ended
  // ensures that the totals end_job copies include this track.
  report(app, *shared, [&](JobProgress& p) {
    ++p.done;
    ++(ok ? p.ok : skipped ? p.skipped : p.failed);
  });
  shared->permits.release();
  task_ended(*shared);
}

void launch_tracks(const App& app, AppState& state, const std::shared_ptr<RunShared>& shared,
                   std::vector<Track>& tracks, const std::shared_ptr<const RunValues>& run) {
  for (Track& track : tracks) {
    shared->permits.acquire();
    // Checked after the wait, since a cancel may arrive while all permits are taken.
    if (state.cancel.load()) {
      shared->permits.release();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(shared->tasks_mutex);
      // Counted before the spawn, as a quick task could otherwise end first and wrap the unsigned
      // count below zero.
      ++shared->running;
    }
    report(app, *shared, [&](JobProgress& p) { p.current = track.info.file_name; });
    try {
      spawn_task([&app, shared, run, t = std::move(track)](uint64_t) {
        process_track_task(app, shared, t, *run);
      });
    } catch (...) {
      // No task will run to give these back; without this, end_job would wait forever for a count
      // that never reaches zero.
      shared->permits.release();
      task_ended(*shared);
      throw;
    }
  }
}

// Waits for the started tasks even after a cancel or a failed launch. The busy flag falls before
// process-done goes out, so a page that starts the next run on that event is not refused because
// of this one.
void end_job(const App& app, AppState& state, RunShared& shared) {
  {
    std::unique_lock<std::mutex> lock(shared.tasks_mutex);
    shared.tasks_ended.wait(lock, [&] { return shared.running == 0; });
  }
  state.busy.store(false);
  state.cancel.store(false);
  JobProgress last;
  {
    std::lock_guard<std::mutex> lock(shared.progress_mutex);
    last = shared.progress;
  }
  last.current.clear();
  emit_progress(app, "process-done", last);
}

// Path components compared one by one, so "a/b", "a/b/" and "a//b" are one folder.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string text = part.string();
    // A trailing slash yields an empty part, which is dropped, as is a "." after the first part:
    // "a/./b/" gives a, b. A ".." stays as it is.
    if (text.empty() || (text == "." && !out.empty())) continue;
    out.push_back(text);
  }
  return out;
}

// Copies the wanted tracks under the lock, in session order rather than that of the ids. Repeated
// ids count once, while unknown ids and tracks already done drop out, so the run can be smaller
// than the selection or even empty. The views point into ids, which must outlive the set.
std::vector<Track> selected_tracks(AppState& state, const std::vector<std::string>& ids) {
  std::vector<Track> out;
  const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
  auto tracks = state.tracks.lock();
  for (const Track& t : *tracks) {
    if (t.info.status == TrackStatus::done) continue;
    if (wanted.contains(t.info.id)) out.push_back(clone_track(t));
  }
  return out;
}

}  // namespace

std::vector<fs::path> sweep_folders(const std::vector<Track>& tracks, const Settings& settings) {
  const auto output = set_folder(settings.output_dir);
  std::vector<fs::path> folders;
  for (const Track& t : tracks) {
    const fs::path parent = fs::path(file_path(t)).parent_path();
    if (parent.empty()) continue;
    folders.push_back(parent);
    if (settings.output_mode == OutputMode::copy && !output) folders.push_back(parent / "Velmora");
  }
  if (output) folders.push_back(*output);
  std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
  for (auto& f : folders) keyed.emplace_back(components(f), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  for (size_t i = 0; i < keyed.size(); ++i) {
    // Equal keys are neighbours after the stable sort, so the first spelling added is the one
    // kept: "/m/b", "/m/a/", "/m/a" come out as "/m/a/", "/m/b".
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    out.push_back(keyed[i].second);
  }
  return out;
}

void run_process_job(const App& app, std::vector<Track> tracks, RunValues run) {
  AppState& state = require_state(app);
  auto shared = std::make_shared<RunShared>();
  auto run_values = std::make_shared<const RunValues>(std::move(run));
  {
    std::lock_guard<std::mutex> lock(shared->progress_mutex);
    shared->progress.total = tracks.size();
    emit_progress(app, "process-progress", shared->progress);
  }
  try {
    launch_tracks(app, state, shared, tracks, run_values);
  } catch (...) {
    // The tracks not started keep their status, as after a cancel.
    std::fprintf(stderr, "trabajo de procesamiento falló: %s\n",
                 failure_message(std::current_exception()).c_str());
  }
  end_job(app, state, *shared);
}

namespace {

// Everything after the busy flag was taken, up to the start of the job.
Result<void> start_run(App& app, AppState& state, const std::vector<std::string>& ids,
                       bool allow_overwrite) {
  state.cancel.store(false);
  RunValues run;
  run.settings = settings_snapshot(state);
  std::vector<Track> tracks = selected_tracks(state, ids);
  auto batch_id = new_hex_id();
  if (!batch_id) {
    // A returned error does not reach the catch in process_tracks, so the flag is freed here.
    state.busy.store(false);
    return Error{batch_id.error()};
  }
  run.batch_id = std::move(*batch_id);
  run.backup_root = backup_root_of(run.settings, state.data_dir);
  run.allow_overwrite = allow_overwrite;
  run.paths = std::make_shared<RunPaths>();
  std::vector<fs::path> originals;
  for (const Track& t : tracks) originals.emplace_back(file_path(t));
  hold_paths(*run.paths, originals);
  std::vector<fs::path> swept = sweep_folders(tracks, run.settings);
  for (fs::path& f : backup_sweep_folders(run.backup_root)) swept.push_back(std::move(f));
  // Done before the job is spawned, while this run has no temporary copies of its own that the
  // sweep could hit.
  sweep_temp_files(swept);
  // Read before the tracks are moved into the task, whose catch still needs the number for its
  // closing event.
  const uint64_t total = tracks.size();
  spawn_task(
      [&app, &state, total, tracks = std::move(tracks), run = std::move(run)](uint64_t) mutable {
        try {
          run_process_job(app, std::move(tracks), std::move(run));
        } catch (...) {
          // A job that died must not keep every later job out, nor the page waiting.
          state.busy.store(false);
          state.cancel.store(false);
          emit_progress(app, "process-done", JobProgress{0, total, "", 0, 0});
        }
      });
  return {};
}

}  // namespace

Result<void> process_tracks(App& app, AppState& state, const std::vector<std::string>& ids,
                            bool allow_overwrite) {
  if (ids.empty()) return err("No hay canciones seleccionadas");
  // The exchange tests and takes the flag in one step, so two calls at the same moment cannot both
  // start a run.
  if (state.busy.exchange(true)) {
    return err("Ya hay un trabajo en marcha. Espera a que termine o cancélalo.");
  }
  try {
    return start_run(app, state, ids, allow_overwrite);
  } catch (...) {
    // A run that could not start must not keep every later job out.
    state.busy.store(false);
    throw;
  }
}

}  // namespace velmora

#include "commands_process/process_track.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "commands_process/history_store.h"
#include "commands_process/history_work.h"
#include "commands_process/library_rows.h"
#include "commands_process/process_files.h"
#include "commands_process/work_detail.h"
#include "naming/unicode.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Changes the session entry with the track's id and announces it; a track removed
// meanwhile is left alone.
template <class Change>
void update_entry(const App& app, AppState& state, const std::string& id, Change change) {
  std::optional<TrackInfo> info;
  {
    auto tracks = state.tracks.lock();
    if (Track* t = find_in_session(*tracks, id)) {
      ++state.tracks_generation;
      change(*t);
      info = track_info_of(*t);
    }
  }
  if (info) emit_track_updated(app, *info);
}

HistoryEntry history_row(const Track& track, const RunValues& run,
                         const Result<ProcessOutcome>& outcome, const std::string& processed_at) {
  const TrackInfo& t = track.info;
  // The file's own bytes, so undo finds it; the page reads them made readable.
  const fs::path original = file_path(track);
  HistoryEntry row;
  row.batch_id = run.batch_id;
  row.processed_at = processed_at;
  row.original_path = original.string();
  row.original_name = original.filename().string();
  row.artist = t.proposed.artist;
  row.title = t.proposed.title;
  row.confidence = t.confidence;
  row.mode = output_mode_word(run.settings.output_mode);
  if (outcome) {
    row.status = "ok";
    row.new_path = outcome->new_path.string();
    row.new_name = outcome->new_path.filename().string();
    if (outcome->backup_path) row.backup_path = outcome->backup_path->string();
    row.new_size = static_cast<int64_t>(outcome->placed.size);
    row.new_sha256 = outcome->placed.sha256;
    if (outcome->replaced_path) {
      row.error = kMovedAsideNote + outcome->replaced_path->string();
    }
  } else {
    row.status = "failed";
    row.new_path = row.original_path;
    row.new_name = row.original_name;
    row.error = outcome.error();
  }
  return row;
}

// The track's work as its history row records it while it runs.
struct WorkRow {
  int64_t id = 0;
  HistoryEntry row;
  WorkDetail detail;
  std::optional<FileStamp> tagged;
  std::optional<fs::path> backup;
};

// The statements of write_rows.
std::optional<std::string> write_track_rows(sqlite3* db, const Track& track, const RunValues& run,
                                            const HistoryEntry& row, const WorkRow& work) {
  std::optional<std::string> unrecorded;
  if (auto done = update_history(db, work.id, row); !done) unrecorded = done.error();
  if (unrecorded) std::fprintf(stderr, "historial: %s\n", unrecorded->c_str());
  if (row.status != "ok") return unrecorded;
  if (run.settings.output_mode == OutputMode::in_place) {
    (void)delete_library_row(db, file_path(track));
  }
  auto upserted = upsert_library_row(db, library_entry_of(row, work.detail));
  if (!upserted) std::fprintf(stderr, "biblioteca: %s\n", upserted.error().c_str());
  return unrecorded;
}

// The history row, and on success the library row, under one hold of the database lock
// and in one transaction: one commit for the track, not one per statement. When no
// transaction can be had, or a failure ends it early, each statement commits alone.
// The row written ahead is settled with the outcome.
// The cause when the history row could not be written; the library rows are best effort.
std::optional<std::string> write_rows(AppState& state, const Track& track, const RunValues& run,
                                      const HistoryEntry& row, const WorkRow& work) {
  auto db = state.task_db.lock();
  const bool began = exec_sql(db->get(), "BEGIN IMMEDIATE").ok();
  const auto open = [&] { return began && !sqlite3_get_autocommit(db->get()); };
  std::optional<std::string> unrecorded;
  try {
    unrecorded = write_track_rows(db->get(), track, run, row, work);
  } catch (...) {
    // Never leave the connection inside a transaction that nothing will end.
    if (open()) (void)exec_sql(db->get(), "ROLLBACK");
    throw;
  }
  if (open()) {
    if (auto committed = exec_sql(db->get(), "COMMIT"); !committed) {
      (void)exec_sql(db->get(), "ROLLBACK");
      std::fprintf(stderr, "historial: %s\n", committed.error().c_str());
      if (!unrecorded) unrecorded = committed.error();
    }
  }
  return unrecorded;
}

std::optional<std::string> record_outcome(AppState& state, const Track& track, const RunValues& run,
                                          const HistoryEntry& row, const WorkRow& work) {
  try {
    return write_rows(state, track, run, row, work);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// An exception inside the file work fails the track like any other error, so it
// still gets its history row and leaves "processing".
Result<ProcessOutcome> place_guarded(const ProcessPlan& plan) {
  try {
    return place_processed_file(plan);
  } catch (const std::exception& e) {
    return err(std::string("El procesamiento falló: ") + e.what());
  }
}

// A task waits briefly once the run found the history locked: a run of many tracks
// against a locked database costs one full busy time-out, not one per track.
constexpr int kBlockedBusyMs = 100;

std::string not_recorded(const std::string& cause) {
  return "No se pudo anotar en el historial: " + cause + "; el archivo no se tocó.";
}

// Where the file goes when its name is free: the row knows it before any file work.
fs::path wanted_destination(const ProcessPlan& plan) {
  if (plan.output_mode == OutputMode::in_place) {
    return plan.original_path.parent_path() / plan.new_name;
  }
  return copy_folder(plan) / plan.new_name;
}

// The row in progress, before the track touches any file.
Result<WorkRow> write_ahead(AppState& state, const Track& track, const RunValues& run,
                            const ProcessPlan& plan) {
  WorkRow work;
  work.row = history_row(track, run, Result<ProcessOutcome>(err("")), rfc3339_now());
  work.row.error.reset();
  const fs::path wanted = wanted_destination(plan);
  work.row.new_path = wanted.string();
  work.row.new_name = wanted.filename().string();
  work.detail = original_identity(plan.original_path);
  const TagData& p = track.info.proposed;
  work.detail.album = p.album;
  work.detail.genre = p.genre;
  work.detail.year = p.year;
  work.detail.duration_secs = track.info.duration_secs;
  work.row.work_state = kWorkProcessing;
  work.row.work_owner = state.process_lock.name();
  work.row.work_detail = work_detail_text(work.detail);
  auto db = state.task_db.lock();
  const bool brief = run.history_blocked->load();
  if (brief) sqlite3_busy_timeout(db->get(), kBlockedBusyMs);
  auto id = insert_history(db->get(), work.row);
  if (brief) sqlite3_busy_timeout(db->get(), kTaskBusyMs);
  if (!id) {
    run.history_blocked->store(true);
    return Error{id.error()};
  }
  work.id = *id;
  return work;
}

Result<void> rewrite_work_row(AppState& state, WorkRow& work) {
  work.row.work_detail = work_detail_text(work.detail);
  auto db = state.task_db.lock();
  return update_history(db->get(), work.id, work.row);
}

// A step that must be on record before it is taken.
Result<void> rewrite_before_step(AppState& state, WorkRow& work) {
  if (auto written = rewrite_work_row(state, work); !written) {
    std::fprintf(stderr, "historial: %s\n", written.error().c_str());
    return err(not_recorded(written.error()));
  }
  return {};
}

// Just before the final rename: the exact name, what the file holds, what the original
// held and the backup.
Result<void> note_target(AppState& state, WorkRow& work, const fs::path& target) {
  work.row.new_path = target.string();
  work.row.new_name = target.filename().string();
  if (work.tagged) {
    work.row.new_size = static_cast<int64_t>(work.tagged->size);
    work.row.new_sha256 = work.tagged->sha256;
  }
  if (work.backup) work.row.backup_path = work.backup->string();
  return rewrite_before_step(state, work);
}

// Just before the verified backup takes its name.
Result<void> note_backup(AppState& state, WorkRow& work, const fs::path& backup) {
  work.backup = backup;
  work.row.backup_path = backup.string();
  return rewrite_before_step(state, work);
}

// Before an occupant is moved aside, so the row can lead to it.
void note_move_aside(AppState& state, WorkRow& work, const fs::path& aside) {
  work.detail.aside = aside.string();
  if (auto written = rewrite_work_row(state, work); !written) {
    std::fprintf(stderr, "historial: %s\n", written.error().c_str());
  }
}

std::string two_digits(long v) {
  char buf[24];  // room for any long, so the optimiser sees no truncation
  std::snprintf(buf, sizeof buf, "%02ld", v);
  return buf;
}

}  // namespace

std::string rfc3339_local(const timespec& when) {
  tm local{};
  localtime_r(&when.tv_sec, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  const long ns = when.tv_nsec;
  if (ns != 0) {
    if (ns % 1000000 == 0)
      std::snprintf(buf, sizeof buf, ".%03ld", ns / 1000000);
    else if (ns % 1000 == 0)
      std::snprintf(buf, sizeof buf, ".%06ld", ns / 1000);
    else
      std::snprintf(buf, sizeof buf, ".%09ld", ns);
    out += buf;
  }
  const long offset = local.tm_gmtoff;
  const long magnitude = std::labs(offset) / 60;
  out += offset < 0 ? "-" : "+";
  out += two_digits(magnitude / 60) + ":" + two_digits(magnitude % 60);
  return out;
}

std::string rfc3339_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return rfc3339_local(now);
}

bool process_track(const App& app, const Track& track, const RunValues& run, bool* skipped) {
  AppState& state = require_state(app);
  const std::string& id = track.info.id;
  std::string new_name;
  if (auto reason = skip_reason(track, run.settings, new_name)) {
    update_entry(app, state, id, [&](Track& t) {
      t.info.status = TrackStatus::skipped;
      t.info.error = *reason;
    });
    if (skipped) *skipped = true;
    return false;
  }
  update_entry(app, state, id, [](Track& t) {
    t.info.status = TrackStatus::processing;
    t.info.error.reset();
  });
  ProcessPlan plan = build_plan(track, run, std::move(new_name));
  auto work = write_ahead(state, track, run, plan);
  if (!work) {
    update_entry(app, state, id, [&](Track& t) {
      t.info.status = TrackStatus::failed;
      t.info.error = not_recorded(work.error());
    });
    return false;
  }
  plan.note_tagged = [&](const FileStamp& tagged, const std::string& original_sha256) {
    work->tagged = tagged;
    if (!original_sha256.empty()) work->detail.original_sha256 = original_sha256;
  };
  plan.note_backup = [&](const fs::path& backup) { return note_backup(state, *work, backup); };
  plan.note_target = [&](const fs::path& target) { return note_target(state, *work, target); };
  plan.note_move_aside = [&](const fs::path& aside) { note_move_aside(state, *work, aside); };
  const Result<ProcessOutcome> outcome = place_guarded(plan);
  const HistoryEntry row = history_row(track, run, outcome, rfc3339_now());
  const auto unrecorded = record_outcome(state, track, run, row, *work);

  const bool in_place = run.settings.output_mode == OutputMode::in_place;
  update_entry(app, state, id, [&](Track& t) {
    if (!outcome) {
      t.info.status = TrackStatus::failed;
      t.info.error = outcome.error();
      return;
    }
    t.info.status = TrackStatus::done;
    // The file is placed all the same; the user must know it cannot be undone.
    t.info.error.reset();
    if (unrecorded) {
      t.info.error = "Procesado, pero no se pudo anotar en el historial: " + *unrecorded +
                     "; no se podrá deshacer.";
    }
    t.info.output_path = valid_utf8(row.new_path);
    t.info.existing = clone_tag_data(track.info.proposed);
    if (in_place) set_track_path(t, row.new_path);
  });
  return outcome.ok();
}

}  // namespace velmora

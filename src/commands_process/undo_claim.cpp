#include "commands_process/undo_claim.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "commands_process/history_work.h"
#include "commands_process/library_rows.h"
#include "commands_process/test_hook.h"
#include "commands_process/undo.h"
#include "state/app_state.h"

namespace velmora {

namespace {

constexpr const char* kReprocessed =
    "Ese archivo se volvió a procesar después; deshaz primero el cambio más reciente.";
constexpr const char* kUndoing = "Ese cambio ya se está deshaciendo.";
// The step in which the last write waits for another program's lock, between two looks
// at how long it may still wait.
constexpr int kBusyStepMs = 100;

// A later ok row that took this entry's file as its original or its result: undoing
// this one first would remove or overwrite that row's file.
Result<bool> processed_again(sqlite3* db, const HistoryEntry& entry) {
  auto stmt = Statement::prepare(db,
                                 "SELECT 1 FROM history WHERE id > ?1 AND status = 'ok' AND "
                                 "(original_path = ?2 OR new_path = ?2) LIMIT 1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, entry.id);
  stmt->bind(2, entry.new_path);
  return stmt->step();
}

Error why_not(const HistoryEntry& entry) {
  if (entry.status != "ok") return err(kOnlyCompleted);
  return err(kUndoing);
}

// Marks the row as being undone, in the database itself: of two windows undoing one
// entry only one can change the row from settled to undoing. The row still shows ok.
Result<bool> claim_row(sqlite3* db, int64_t id, const std::string& claim) {
  auto stmt = Statement::prepare(db,
                                 "UPDATE history SET work_state = ?2, work_owner = ?3, "
                                 "work_detail = NULL WHERE id = ?1 AND status = 'ok' AND "
                                 "work_state IS NULL");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, id);
  stmt->bind(2, std::string(kWorkUndoing));
  stmt->bind(3, claim);
  if (auto done = stmt->step(); !done) return Error{done.error()};
  return sqlite3_changes(db) == 1;
}

Error not_claimed(const std::string& cause) {
  return err("No se pudo anotar el cambio en el historial: " + cause + "; no se deshizo nada.");
}

// A row whose earlier undo (or run) has ended without its last write is settled by
// what its files hold before anything else looks at it.
Result<HistoryEntry> settle_if_ended(AppState& state, sqlite3* db, HistoryEntry entry) {
  if (!entry.work_state || !lock_owner_gone(state.data_dir, entry.work_owner.value_or(""))) {
    return entry;
  }
  return settle_row(db, entry);
}

TestHook<>& busy_hook() {
  static TestHook<> hook;
  return hook;
}

bool is_busy(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The row undone and the library row gone, in one transaction under the claim.
Result<void> write_undone(sqlite3* db, const HistoryEntry& entry, const std::string& claim,
                          const std::optional<std::string>& note) {
  auto update = Statement::prepare(db,
                                   "UPDATE history SET status = ?2, error = ?3, work_state = "
                                   "NULL, work_owner = NULL, work_detail = NULL WHERE id = ?1 "
                                   "AND work_owner = ?4");
  if (!update) return Error{update.error()};
  update->bind(1, entry.id);
  update->bind(2, std::string("undone"));
  update->bind(3, note);
  update->bind(4, claim);
  if (auto done = update->step(); !done) return Error{done.error()};
  return delete_library_row(db, entry.new_path);
}

// One try at the write lock, waiting at most `step_ms`; the write when it is had.
// `busy` tells a lock held by another connection from any other failure.
Result<void> try_record_undone(sqlite3* db, const HistoryEntry& entry, const std::string& claim,
                               const std::optional<std::string>& note, int step_ms, bool& busy) {
  sqlite3_busy_timeout(db, step_ms);
  auto began = exec_sql(db, "BEGIN IMMEDIATE");
  busy = !began && is_busy(db);
  sqlite3_busy_timeout(db, kTaskBusyMs);
  if (!began) return began;
  auto written = write_undone(db, entry, claim, note);
  if (written) written = exec_sql(db, "COMMIT");
  if (!written) (void)exec_sql(db, "ROLLBACK");
  return written;
}

}  // namespace

Result<Claimed> claim_entry(AppState& state, int64_t entry_id) {
  auto claim = ProcessLock::take(state.data_dir);
  if (!claim) return not_claimed(claim.error());
  auto db = state.task_db.lock();
  auto loaded = load_history_entry(db->get(), entry_id);
  if (!loaded) return Error{loaded.error()};
  if (!*loaded) return err("Esa operación ya no está en el historial");
  const bool was_ok = (**loaded).status == "ok";
  auto entry = settle_if_ended(state, db->get(), std::move(**loaded));
  if (!entry) return Error{entry.error()};
  if (entry->status == "undone" && was_ok) {
    return Claimed{std::move(*entry), ProcessLock{}, true};
  }
  if (entry->status != "ok" || entry->work_state) return why_not(*entry);
  auto again = processed_again(db->get(), *entry);
  if (!again) return Error{again.error()};
  if (*again) return err(kReprocessed);
  auto claimed = claim_row(db->get(), entry_id, claim->name());
  if (!claimed) return not_claimed(claimed.error());
  if (!*claimed) {
    auto now = load_history_entry(db->get(), entry_id);
    if (now && *now) return why_not(**now);
    return err(kUndoing);
  }
  return Claimed{std::move(*entry), std::move(*claim)};
}

void release_claim(AppState& state, int64_t entry_id, const std::string& claim) {
  auto db = state.task_db.lock();
  auto stmt = Statement::prepare(db->get(),
                                 "UPDATE history SET work_state = NULL, work_owner = NULL WHERE "
                                 "id = ?1 AND work_owner = ?2");
  if (!stmt) return;
  stmt->bind(1, entry_id);
  stmt->bind(2, claim);
  if (auto done = stmt->step(); !done)
    std::fprintf(stderr, "historial: %s\n", done.error().c_str());
}

Result<void> record_undone(AppState& state, const HistoryEntry& entry, const std::string& claim,
                           const std::optional<std::string>& note,
                           std::chrono::milliseconds budget) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + budget;
  while (true) {
    {
      auto db = state.task_db.lock();
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int step = static_cast<int>(std::clamp<int64_t>(left, 1, kBusyStepMs));
      bool busy = false;
      auto recorded = try_record_undone(db->get(), entry, claim, note, step, busy);
      if (recorded || !busy || Clock::now() >= deadline) return recorded;
    }
    busy_hook().call();
  }
}

void set_undo_busy_hook_for_tests(std::function<void()> hook) {
  busy_hook().set(std::move(hook));
}

}  // namespace velmora

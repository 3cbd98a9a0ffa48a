#include "commands_process/undo.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#include "commands_process/file_placement.h"
#include "commands_process/history_work.h"
#include "commands_process/library_rows.h"
#include "commands_process/process_plan.h"
#include "commands_process/temp_sweep.h"
#include "commands_process/test_hook.h"
#include "state/app_state.h"
#include "state/process_lock.h"
#include "state/runtime.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using Note = std::optional<std::string>;

constexpr const char* kChangedAfter =
    "El archivo cambió después de procesarlo; no se deshace para no perder esos cambios.";
constexpr const char* kReprocessed =
    "Ese archivo se volvió a procesar después; deshaz primero el cambio más reciente.";
constexpr const char* kUndoing = "Ese cambio ya se está deshaciendo.";
constexpr const char* kOnlyOk = "Solo se pueden deshacer operaciones completadas";
constexpr const char* kRestored =
    "Se restauró el original, pero no se pudo quitar el archivo renombrado";
// The step in which the last write waits for another program's lock, between two looks
// at how long it may still wait.
constexpr int kBusyStepMs = 100;

Error with_cause(const std::string& step, const std::string& cause) {
  return err(step + ": " + cause);
}

Error original_taken(const fs::path& original) {
  return err("Ya hay un archivo en la ruta original; no se sobrescribe: " + original.string());
}

// The identity of the file at new_path, once it is known to be what the entry placed
// (rows from before the recorded content only say that something is there).
Result<FileId> placed_file(const HistoryEntry& entry, const fs::path& new_path) {
  if (!entry.new_size || !entry.new_sha256) {
    struct stat st {};
    if (::stat(new_path.c_str(), &st) != 0) return err(kChangedAfter);
    return FileId{st.st_dev, st.st_ino};
  }
  auto stamp = stamp_file(new_path);
  if (!stamp || static_cast<int64_t>(stamp->size) != *entry.new_size ||
      stamp->sha256 != *entry.new_sha256) {
    return err(kChangedAfter);
  }
  return stamp->id;
}

// Removes new_path only while it still is the file that was checked.
Result<void> remove_placed(const fs::path& new_path, const FileId& placed) {
  if (!holds_file(new_path, placed)) return err(kChangedAfter);
  return remove_file(new_path);
}

Result<Note> undo_copy(const fs::path& new_path, const fs::path& original, const FileId& placed) {
  if (same_file(new_path, original)) {
    return err("La copia coincide con el original; no se borra nada");
  }
  if (auto removed = remove_placed(new_path, placed); !removed) {
    return with_cause("No se pudo eliminar la copia", removed.error());
  }
  return Note{};
}

Result<Note> undo_rename(const fs::path& new_path, const fs::path& original, bool same,
                         const FileId& placed) {
  if (same) {
    return err(
        "Sin copia de seguridad no se pueden recuperar las etiquetas originales, y el nombre no "
        "cambió");
  }
  if (name_taken(original)) return original_taken(original);
  if (!holds_file(new_path, placed)) return err(kChangedAfter);
  // Exactly the old name, never over a file that took it meanwhile.
  if (auto renamed = rename_no_replace(new_path, original); !renamed) {
    return with_cause("No se pudo recuperar el nombre original", renamed.error());
  }
  return Note{kNameOnlyNote};
}

// `placed` is none when nothing is left at new_path (a later entry's undo took it):
// the backup still comes back, and nothing is deleted.
Result<Note> undo_from_backup(const fs::path& new_path, const fs::path& original,
                              const fs::path& backup, bool same,
                              const std::optional<FileId>& placed) {
  if (!is_regular_file_followed(backup)) {
    return err("La copia de seguridad ya no existe: " + backup.string());
  }
  const bool replace = same && placed;
  if (!replace && name_taken(original)) return original_taken(original);
  const fs::path folder = original.parent_path();
  if (folder.empty()) return err("Ruta sin carpeta");
  constexpr const char* kRestore = "No se pudo restaurar la copia de seguridad";
  // The backup itself is only read: it stays where it is whatever happens.
  auto copied = temp_copy_exact(backup, folder, extension_or_mp3(original));
  if (!copied) return with_cause(kRestore, copied.error());
  const fs::path temp = copied->path();
  if (replace && !holds_file(original, *placed)) {
    (void)remove_file(temp);
    return err(kChangedAfter);
  }
  // Exactly the old name: a file that took it meanwhile is refused, never numbered.
  if (!replace) {
    if (auto renamed = rename_no_replace(temp, original); !renamed) {
      (void)remove_file(temp);
      if (name_taken(original)) return original_taken(original);
      return err("No se pudo crear " + original.string() + ": " + renamed.error());
    }
  } else if (auto moved = move_file(temp, original, true); !moved) {
    (void)remove_file(temp);
    return Error{moved.error()};
  }
  if (!same && placed) {
    if (auto removed = remove_placed(new_path, *placed); !removed) {
      return with_cause(kRestored, removed.error());
    }
  }
  return Note{};
}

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
  if (entry.status != "ok") return err(kOnlyOk);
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

// An entry claimed for this undo, under a lock file of its own that lives exactly as
// long as the undo: a claim whose undo has ended, in this process or in one that died,
// is never taken for work under way. Or, when a settlement found the entry's earlier
// undo done, the entry as settled.
struct Claimed {
  HistoryEntry entry;
  ProcessLock claim;
  bool settled_undone = false;
};

// A row whose earlier undo (or run) has ended without its last write is settled by
// what its files hold before anything else looks at it.
Result<HistoryEntry> settle_if_ended(AppState& state, sqlite3* db, HistoryEntry entry) {
  if (!entry.work_state || !lock_owner_gone(state.data_dir, entry.work_owner.value_or(""))) {
    return entry;
  }
  return settle_row(db, entry);
}

// The entry to undo, claimed, or why not: the database's error, no such row, a row
// not ok or being undone, or a later row.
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

// An undo that changed no file gives its row back; should that fail, the claim's lock
// goes all the same and whoever looks at the row next finds it as it was.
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

TestHook<>& busy_hook() {
  static TestHook<> hook;
  return hook;
}

bool is_busy(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Takes the write lock, waiting out another program's hold for up to `budget` in short
// steps; the connection's own time-out is back as it was afterwards.
Result<void> begin_within(sqlite3* db, std::chrono::milliseconds budget) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + budget;
  Result<void> began;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    sqlite3_busy_timeout(db, static_cast<int>(std::clamp<int64_t>(left, 1, kBusyStepMs)));
    began = exec_sql(db, "BEGIN IMMEDIATE");
    if (began || !is_busy(db) || Clock::now() >= deadline) break;
    busy_hook().call();
  }
  sqlite3_busy_timeout(db, kTaskBusyMs);
  return began;
}

// The row undone and the library row gone, in one transaction under the claim.
Result<void> write_undone(sqlite3* db, const HistoryEntry& entry, const std::string& claim,
                          const Note& note, std::chrono::milliseconds budget) {
  if (auto began = begin_within(db, budget); !began) return began;
  auto update = Statement::prepare(db,
                                   "UPDATE history SET status = ?2, error = ?3, work_state = "
                                   "NULL, work_owner = NULL, work_detail = NULL WHERE id = ?1 "
                                   "AND work_owner = ?4");
  Result<void> written = update ? Result<void>{} : Result<void>{Error{update.error()}};
  if (written) {
    update->bind(1, entry.id);
    update->bind(2, std::string("undone"));
    update->bind(3, note);
    update->bind(4, claim);
    if (auto done = update->step(); !done) written = Error{done.error()};
  }
  if (written) written = delete_library_row(db, entry.new_path);
  if (written) written = exec_sql(db, "COMMIT");
  if (!written) (void)exec_sql(db, "ROLLBACK");
  return written;
}

}  // namespace

Result<std::optional<HistoryEntry>> load_history_entry(sqlite3* db, int64_t id) {
  auto stmt = Statement::prepare(db, std::string("SELECT ") + HISTORY_COLUMNS + ", " +
                                         HISTORY_STAMP_COLUMNS + " FROM history WHERE id = ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return Error{row.error()};
  if (!*row) return std::optional<HistoryEntry>{};
  auto entry = read_history_row(*stmt);
  if (!entry) return Error{entry.error()};
  if (auto stamp = read_history_stamp(*stmt, *entry); !stamp) return Error{stamp.error()};
  return std::optional<HistoryEntry>{std::move(entry).value()};
}

Result<std::optional<std::string>> undo_operation(const HistoryEntry& entry) {
  if (entry.status != "ok") return err(kOnlyOk);
  const fs::path new_path = entry.new_path;
  const fs::path original = entry.original_path;
  if (!exists_followed(new_path)) {
    if (entry.mode != "in_place" || !entry.backup_path) {
      return err("El archivo ya no está en su sitio; no se puede deshacer");
    }
    return undo_from_backup(new_path, original, *entry.backup_path, same_file(new_path, original),
                            std::nullopt);
  }
  auto placed = placed_file(entry, new_path);
  if (!placed) return Error{placed.error()};
  if (entry.mode == "copy") return undo_copy(new_path, original, *placed);
  if (entry.mode != "in_place") return err("Modo desconocido en el historial: " + entry.mode);
  const bool same = same_file(new_path, original);
  if (!entry.backup_path) return undo_rename(new_path, original, same, *placed);
  return undo_from_backup(new_path, original, *entry.backup_path, same, *placed);
}

Result<HistoryEntry> undo_entry(AppState& state, int64_t entry_id) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto claimed = claim_entry(state, entry_id);
  if (!claimed) return Error{claimed.error()};
  if (claimed->settled_undone) return std::move(claimed->entry);
  const HistoryEntry& loaded = claimed->entry;
  const std::string& claim = claimed->claim.name();
  // Leftovers of an interrupted undo or run where this one writes.
  std::vector<fs::path> swept =
      backup_sweep_folders(backup_root_of(settings_snapshot(state), state.data_dir));
  if (const fs::path folder = fs::path(loaded.original_path).parent_path(); !folder.empty()) {
    swept.push_back(folder);
  }
  sweep_temp_files(swept);

  auto undone = run_blocking([entry = loaded] { return undo_operation(entry); });
  // A task that died may have done part of the work: the row stays marked, and once the
  // claim's lock is gone the next look at it settles it by content.
  if (!undone) return Error{undone.error()};
  if (!*undone) {
    release_claim(state, entry_id, claim);
    return Error{undone->error()};
  }
  // Another program may have held the database through the whole file work: the last
  // write waits at least as long as that work took before it gives up.
  const auto file_work =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  const auto budget = std::max(file_work, std::chrono::milliseconds(kTaskBusyMs));
  auto db = state.task_db.lock();
  if (auto written = write_undone(db->get(), loaded, claim, **undone, budget); !written) {
    return err("Se restauró el original, pero no se pudo anotar en el historial: " +
               written.error() + "; se anotará al volver a abrir Velmora.");
  }
  auto reread = load_history_entry(db->get(), entry_id);
  if (!reread) return Error{reread.error()};
  if (!*reread) return err("Entrada no encontrada");
  return std::move(**reread);
}

void set_undo_busy_hook_for_tests(std::function<void()> hook) {
  busy_hook().set(std::move(hook));
}

std::string history_entry_json(const HistoryEntry& entry) {
  return json_text(write_history_entry(entry));
}

}  // namespace velmora

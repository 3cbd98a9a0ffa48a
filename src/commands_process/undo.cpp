#include "commands_process/undo.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "commands_process/file_placement.h"
#include "commands_process/process_plan.h"
#include "commands_process/temp_sweep.h"
#include "state/app_state.h"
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
constexpr const char* kRestored =
    "Se restauró el original, pero no se pudo quitar el archivo renombrado";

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
  if (exists_followed(original)) return original_taken(original);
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
  if (!replace && exists_followed(original)) return original_taken(original);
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
  auto moved = move_file(temp, original, replace);
  if (!moved) {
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

// Entries whose undo is under way. Two undos of one entry at once (a double click)
// would both pass the status check before either writes "undone".
std::mutex undoing_mutex;
std::set<std::pair<const AppState*, int64_t>> undoing;

class UndoClaim {
 public:
  UndoClaim(const AppState& state, int64_t id) : key_(&state, id) {
    std::lock_guard<std::mutex> lock(undoing_mutex);
    held_ = undoing.insert(key_).second;
  }
  ~UndoClaim() {
    if (!held_) return;
    std::lock_guard<std::mutex> lock(undoing_mutex);
    undoing.erase(key_);
  }
  UndoClaim(const UndoClaim&) = delete;
  UndoClaim& operator=(const UndoClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::pair<const AppState*, int64_t> key_;
  bool held_ = false;
};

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

// The entry to undo, or why not: the database's error, no such row, or a later row.
Result<HistoryEntry> entry_to_undo(AppState& state, int64_t entry_id) {
  auto db = state.task_db.lock();
  auto loaded = load_history_entry(db->get(), entry_id);
  if (!loaded) return Error{loaded.error()};
  if (!*loaded) return err("Esa operación ya no está en el historial");
  if ((*loaded)->status != "ok") return std::move(**loaded);
  auto again = processed_again(db->get(), **loaded);
  if (!again) return Error{again.error()};
  if (*again) return err(kReprocessed);
  return std::move(**loaded);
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
  if (entry.status != "ok") return err("Solo se pueden deshacer operaciones completadas");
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
  const UndoClaim claim(state, entry_id);
  if (!claim.held()) return err(kUndoing);
  auto loaded = entry_to_undo(state, entry_id);
  if (!loaded) return Error{loaded.error()};
  // Leftovers of an interrupted undo or run where this one writes.
  std::vector<fs::path> swept =
      backup_sweep_folders(backup_root_of(settings_snapshot(state), state.data_dir));
  if (const fs::path folder = fs::path(loaded->original_path).parent_path(); !folder.empty()) {
    swept.push_back(folder);
  }
  sweep_temp_files(swept);

  auto undone = run_blocking([entry = *loaded] { return undo_operation(entry); });
  if (!undone) return Error{undone.error()};
  if (!*undone) return Error{undone->error()};
  const Note note = **undone;

  auto db = state.task_db.lock();
  {
    auto update =
        Statement::prepare(db->get(), "UPDATE history SET status = ?2, error = ?3 WHERE id = ?1");
    if (!update) return Error{update.error()};
    update->bind(1, entry_id);
    update->bind(2, std::string("undone"));
    update->bind(3, note);
    if (auto done = update->step(); !done) return Error{done.error()};
  }
  if (auto del = Statement::prepare(db->get(), "DELETE FROM library WHERE path = ?1")) {
    del->bind(1, loaded->new_path);
    (void)del->step();
  }
  auto reread = load_history_entry(db->get(), entry_id);
  if (!reread) return Error{reread.error()};
  if (!*reread) return err("Entrada no encontrada");
  return std::move(**reread);
}

std::string history_entry_json(const HistoryEntry& entry) {
  return json_text(write_history_entry(entry));
}

}  // namespace velmora

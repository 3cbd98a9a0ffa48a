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
#include "commands_process/process_plan.h"
#include "commands_process/temp_sweep.h"
#include "commands_process/undo_claim.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using Note = std::optional<std::string>;

constexpr const char* kChangedAfter =
    "El archivo cambió después de procesarlo; no se deshace para no perder esos cambios.";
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
  if (entry.status != "ok") return err(kOnlyCompleted);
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
  if (auto written = record_undone(state, loaded, claim, **undone, budget); !written) {
    return err("Se restauró el original, pero no se pudo anotar en el historial: " +
               written.error() + "; se anotará al volver a abrir Velmora.");
  }
  auto db = state.task_db.lock();
  auto reread = load_history_entry(db->get(), entry_id);
  if (!reread) return Error{reread.error()};
  if (!*reread) return err("Entrada no encontrada");
  return std::move(**reread);
}

std::string history_entry_json(const HistoryEntry& entry) {
  return json_text(write_history_entry(entry));
}

}  // namespace velmora

#include "commands_process/undo.h"

#include <filesystem>

#include "commands_process/file_placement.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using Note = std::optional<std::string>;

Error with_cause(const std::string& step, const std::string& cause) {
  return err(step + ": " + cause);
}

Error original_taken(const fs::path& original) {
  return err("Ya hay un archivo en la ruta original; no se sobrescribe: " + original.string());
}

Result<Note> undo_copy(const fs::path& new_path, const fs::path& original) {
  if (same_file(new_path, original)) {
    return err("La copia coincide con el original; no se borra nada");
  }
  if (auto removed = remove_file(new_path); !removed) {
    return with_cause("No se pudo eliminar la copia", removed.error());
  }
  return Note{};
}

Result<Note> undo_rename(const fs::path& new_path, const fs::path& original, bool same) {
  if (same) {
    return err(
        "Sin copia de seguridad no se pueden recuperar las etiquetas originales, y el nombre no "
        "cambió");
  }
  if (exists_followed(original)) return original_taken(original);
  // Exactly the old name, never over a file that took it meanwhile.
  if (auto renamed = rename_no_replace(new_path, original); !renamed) {
    return with_cause("No se pudo recuperar el nombre original", renamed.error());
  }
  return Note{kNameOnlyNote};
}

Result<Note> undo_from_backup(const fs::path& new_path, const fs::path& original,
                              const fs::path& backup, bool same) {
  if (!is_regular_file_followed(backup)) {
    return err("La copia de seguridad ya no existe: " + backup.string());
  }
  if (!same && exists_followed(original)) return original_taken(original);
  const fs::path folder = original.parent_path();
  if (folder.empty()) return err("Ruta sin carpeta");
  constexpr const char* kRestore = "No se pudo restaurar la copia de seguridad";
  auto name = temp_file_name(extension_or_mp3(original));
  if (!name) return with_cause(kRestore, name.error());
  // The backup itself is only read: it stays where it is whatever happens.
  const fs::path temp = folder / *name;
  if (auto copied = copy_file_synced(backup, temp); !copied) {
    return with_cause(kRestore, copied.error());
  }
  auto placed = move_file(temp, original, same);
  if (!placed) {
    (void)remove_file(temp);
    return Error{placed.error()};
  }
  if (!same) {
    if (auto removed = remove_file(new_path); !removed) {
      return with_cause("Se restauró el original, pero no se pudo quitar el archivo renombrado",
                        removed.error());
    }
  }
  return Note{};
}

}  // namespace

Result<std::optional<HistoryEntry>> load_history_entry(sqlite3* db, int64_t id) {
  auto stmt = Statement::prepare(
      db, std::string("SELECT ") + HISTORY_COLUMNS + " FROM history WHERE id = ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return Error{row.error()};
  if (!*row) return std::optional<HistoryEntry>{};
  auto entry = read_history_row(*stmt);
  if (!entry) return Error{entry.error()};
  return std::optional<HistoryEntry>{std::move(entry).value()};
}

Result<std::optional<std::string>> undo_operation(const HistoryEntry& entry) {
  if (entry.status != "ok") return err("Solo se pueden deshacer operaciones completadas");
  const fs::path new_path = entry.new_path;
  const fs::path original = entry.original_path;
  if (!exists_followed(new_path)) {
    return err("El archivo ya no está en su sitio; no se puede deshacer");
  }
  if (entry.mode == "copy") return undo_copy(new_path, original);
  if (entry.mode != "in_place") return err("Modo desconocido en el historial: " + entry.mode);
  const bool same = same_file(new_path, original);
  if (!entry.backup_path) return undo_rename(new_path, original, same);
  return undo_from_backup(new_path, original, *entry.backup_path, same);
}

Result<HistoryEntry> undo_entry(AppState& state, int64_t entry_id) {
  Result<std::optional<HistoryEntry>> loaded = [&] {
    auto db = state.db.lock();
    return load_history_entry(db->get(), entry_id);
  }();
  if (!loaded) return Error{loaded.error()};
  if (!*loaded) return err("Esa operación ya no está en el historial");

  auto undone = run_blocking([entry = **loaded] { return undo_operation(entry); });
  if (!undone) return Error{undone.error()};
  if (!*undone) return Error{undone->error()};
  const Note note = **undone;

  auto db = state.db.lock();
  {
    auto update =
        Statement::prepare(db->get(), "UPDATE history SET status = ?2, error = ?3 WHERE id = ?1");
    if (!update) return Error{update.error()};
    update->bind(1, entry_id);
    update->bind(2, std::string("undone"));
    update->bind(3, note);
    if (auto done = update->step(); !done) return Error{done.error()};
  }
  if (auto del =
          Statement::prepare(db->get(), "DELETE FROM library WHERE path = ?1 COLLATE NOCASE")) {
    del->bind(1, (*loaded)->new_path);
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

#pragma once
// undo_entry: reverses one successful processing from its history row. It works only
// on files and on the history and library tables: no session track, no event, and it
// may run while a job runs. The database lock is never held during the file work.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands_process/history_store.h"
#include "state/result.h"

namespace velmora {

struct AppState;

// The only note an undo gives, after an in-place change without backup.
inline constexpr const char* kNameOnlyNote =
    "Se recuperó el nombre original. Las etiquetas no se pueden restaurar porque no había "
    "copia de seguridad.";

inline constexpr const char* kOnlyCompleted = "Solo se pueden deshacer operaciones completadas";

// The row with that id, none when there is no such row, or the database's error.
Result<std::optional<HistoryEntry>> load_history_entry(sqlite3* db, int64_t id);

// The undo rules on the file system only: an optional note, or the refusal or failure.
Result<std::optional<std::string>> undo_operation(const HistoryEntry& entry);

// The command body: the row as read back after it became "undone".
Result<HistoryEntry> undo_entry(AppState& state, int64_t entry_id);

std::string history_entry_json(const HistoryEntry& entry);

// For tests: called each time the undo's last write finds the database held by another
// connection and waits on; empty to stop.
void set_undo_busy_hook_for_tests(std::function<void()> hook);

}  // namespace velmora

#pragma once
// History rows written ahead of the file work. A track stores its row before it
// touches a file, brings it up to date before each step that places a file and settles
// it with the outcome; an undo marks its row before its file work. A row left in
// progress by a process or an undo that has ended is settled by what the files hold.

#include <filesystem>
#include <string>

#include "commands_process/history_store.h"
#include "commands_process/work_detail.h"

namespace velmora {

// The note of an ok row whose destination's occupant was moved aside, before the path.
inline constexpr const char* kMovedAsideNote = "El archivo que ya existía se apartó a ";

inline constexpr const char* kInterruptedUnchanged =
    "El proceso se interrumpió antes de terminar; el archivo no cambió.";
inline constexpr const char* kInterruptedCheck =
    "El proceso se interrumpió; revisa estos archivos: ";

struct SettleCounts {
  int ok = 0;
  int failed = 0;
  int undone = 0;
  int left = 0;  // in progress and still left so: a live owner, or a write that failed
};

// Settles one row in progress whose work has ended, by what its files hold now: finishes
// what the work left half done, writes the row with its library row in one transaction
// and answers the row as written. Files are changed only where the next settlement
// would decide the same, so a write that fails changes no outcome.
Result<HistoryEntry> settle_row(sqlite3* db, const HistoryEntry& row);

// Settles every row in progress whose owner is gone (never `own`'s), then sweeps the
// temporary copies their work may have left in the folders they name. A write that
// fails leaves that row and the rest for the next start; nothing here throws.
SettleCounts settle_interrupted(sqlite3* db, const std::filesystem::path& data_dir,
                                const std::string& own);

}  // namespace velmora

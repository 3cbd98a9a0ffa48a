#pragma once
// The library row of a processed file: written when processing ends ok, or when a row
// left in progress is settled ok at the next start; deleted when an undo ends. The
// caller holds the database lock.

#include <string>

#include "commands_process/history_store.h"
#include "commands_process/work_detail.h"
#include "state/result.h"

namespace velmora {

// The library row of a history row ended ok, with the values its work kept for it.
LibraryEntry library_entry_of(const HistoryEntry& row, const WorkDetail& kept);

// Adds or replaces the row of `entry.path` (its `exists` is not stored).
Result<void> upsert_library_row(sqlite3* db, const LibraryEntry& entry);

// Deletes the row of that path, if any.
Result<void> delete_library_row(sqlite3* db, const std::string& path);

}  // namespace velmora

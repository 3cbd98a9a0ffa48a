#pragma once
// The database side of an undo: its claim on the history row, given back when it
// changed no file, and the last write once its file work is done.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "commands_process/history_store.h"
#include "state/process_lock.h"
#include "state/result.h"

namespace velmora {

struct AppState;

// An entry claimed for this undo, under a lock file of its own that lives exactly as
// long as the undo: a claim whose undo has ended, in this process or in one that died,
// is never taken for work under way. Or, when a settlement found the entry's earlier
// undo done, the entry as settled.
struct Claimed {
  HistoryEntry entry;
  ProcessLock claim;
  bool settled_undone = false;
};

// The entry to undo, claimed, or why not: the database's error, no such row, a row
// not ok or being undone, or a later row.
Result<Claimed> claim_entry(AppState& state, int64_t entry_id);

// An undo that changed no file gives its row back; should that fail, the claim's lock
// goes all the same and whoever looks at the row next finds it as it was.
void release_claim(AppState& state, int64_t entry_id, const std::string& claim);

// The row undone, with its note, and the library row gone, in one transaction under the
// claim. Another program's hold on the database is waited out for up to `budget` in
// short tries; between them the connection is free for the other tasks.
Result<void> record_undone(AppState& state, const HistoryEntry& entry, const std::string& claim,
                           const std::optional<std::string>& note,
                           std::chrono::milliseconds budget);

}  // namespace velmora

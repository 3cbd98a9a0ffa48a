#pragma once
// The history and library lists and forget_missing. Each holds the database lock
// for its whole body (existence tests included, so no processing row slips in
// between a read and its test) and leaves building JSON to its caller.

#include <cstdint>
#include <vector>

#include "commands_process/history_store.h"
#include "state/app_state.h"

namespace velmora {

inline constexpr int64_t kHistoryLimit = 2000;

// Newest first (processed_at text, then id, both descending), at most kHistoryLimit.
Result<std::vector<HistoryEntry>> get_history(AppState& state);
// Newest first, every row, each with its existence test.
Result<std::vector<LibraryEntry>> get_library(AppState& state);
// Deletes the library rows whose path no longer exists; answers how many were deleted.
Result<uint64_t> forget_missing(AppState& state);

std::string history_list_json(const std::vector<HistoryEntry>& entries);
std::string library_list_json(const std::vector<LibraryEntry>& entries);

}  // namespace velmora

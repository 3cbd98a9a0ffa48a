#pragma once
// The history and library rows: their records and JSON forms, the one statement
// that records a history row, and the checked readers of result rows. Callers hold
// the database lock around every use of the connection.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state/database.h"
#include "state/records.h"
#include "state/result.h"

namespace velmora {

struct HistoryEntry {
  int64_t id = 0;
  std::string batch_id;
  std::string processed_at;
  std::string original_path;
  std::string new_path;
  std::string original_name;
  std::string new_name;
  OptText artist;
  OptText title;
  Confidence confidence = Confidence::none;
  std::string status;  // "ok", "failed" or "undone"
  std::string mode;    // "copy" or "in_place"
  OptText backup_path;
  OptText error;
  // What an ok row placed at new_path, by content; absent on rows from before these
  // columns existed. Kept from the page: not in the JSON form.
  std::optional<int64_t> new_size;
  OptText new_sha256;
  // Work still under way on the row ("processing" or "undoing"), the lock file of the
  // process doing it, and what that work may leave (a JSON object); none once settled.
  // Kept from the page like the content columns.
  OptText work_state;
  OptText work_owner;
  OptText work_detail;
};

struct LibraryEntry {
  std::string path;
  std::string file_name;
  OptText artist;
  OptText title;
  OptText album;
  OptText genre;
  OptText year;
  std::optional<double> duration_secs;
  std::string processed_at;
  bool exists = false;  // tested when the row is read, never stored
};

// The select list wherever history rows are read, so read_history_row finds each
// column at its place.
inline constexpr const char* HISTORY_COLUMNS =
    "id, batch_id, processed_at, original_path, new_path, original_name, new_name, artist, "
    "title, confidence, status, mode, backup_path, error";

// The columns after HISTORY_COLUMNS that undo reads too.
inline constexpr const char* HISTORY_STAMP_COLUMNS =
    "new_size, new_sha256, work_state, work_owner, work_detail";

inline constexpr const char* kWorkProcessing = "processing";
inline constexpr const char* kWorkUndoing = "undoing";

// Records one row (the entry's own id is not used) and answers the new row's id.
Result<int64_t> insert_history(sqlite3* db, const HistoryEntry& entry);

// Rewrites every column but the id of the row with that id, its work columns included.
Result<void> update_history(sqlite3* db, int64_t id, const HistoryEntry& entry);

// The columns of HISTORY_STAMP_COLUMNS, from 14 on, of a row read with both lists.
Result<void> read_history_stamp(const Statement& row, HistoryEntry& entry);

Result<HistoryEntry> read_history_row(const Statement& row);
// Reads a row of "path, file_name, artist, title, album, genre, year, duration_secs,
// processed_at" and tests whether the path exists.
Result<LibraryEntry> read_library_row(const Statement& row);

// Rows keep paths as the file system's bytes; their JSON forms show each byte that is
// not UTF-8 as U+FFFD, as a track's path does.
nlohmann::ordered_json write_history_entry(const HistoryEntry& entry);
nlohmann::ordered_json write_library_entry(const LibraryEntry& entry);

// A text column that must hold text: SQLite would turn any other value into one.
Result<std::string> read_text_column(const Statement& row, int column);

// Something can be reached at the path, links followed: a file or a folder.
// Any failure counts as missing.
bool path_exists(const std::string& path);

}  // namespace velmora

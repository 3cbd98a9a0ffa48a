/*
 * Builds the library record of a processed file and writes or deletes its row, with the path as
 * the key. Neither write opens a transaction, so a caller can join it with a history update, as
 * write_settled does.
 */
#include "commands_process/library_rows.h"

namespace velmora {

namespace {

// ON CONFLICT(path) needs a unique index on path. `excluded` is the row that could not be
// inserted, so processing to the same path again refreshes the other eight columns and adds no
// second row.
constexpr const char* kLibraryUpsert =
    "INSERT INTO library (path, file_name, artist, title, album, genre, year, duration_secs, "
    "processed_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "         ON CONFLICT(path) DO UPDATE SET file_name = excluded.file_name, artist = "
    "excluded.artist, title = excluded.title,\n"
    "           album = excluded.album, genre = excluded.genre, year = excluded.year, "
    "duration_secs = excluded.duration_secs,\n"
    "           processed_at = excluded.processed_at";

}  // namespace

// The key is new_path, where the file stands after the work. Album, genre, year and duration come
// from `kept`, because a history row has no fields for them.
LibraryEntry library_entry_of(const HistoryEntry& row, const WorkDetail& kept) {
  LibraryEntry e;
  e.path = row.new_path;
  e.file_name = row.new_name;
  e.artist = row.artist;
  e.title = row.title;
  e.album = kept.album;
  e.genre = kept.genre;
  e.year = kept.year;
  e.duration_secs = kept.duration_secs;
  e.processed_at = row.processed_at;
  return e;
}

Result<void> upsert_library_row(sqlite3* db, const LibraryEntry& e) {
  auto stmt = Statement::prepare(db, kLibraryUpsert);
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, e.path);
  stmt->bind(2, e.file_name);
  stmt->bind(3, e.artist);
  stmt->bind(4, e.title);
  stmt->bind(5, e.album);
  stmt->bind(6, e.genre);
  stmt->bind(7, e.year);
  stmt->bind(8, e.duration_secs);
  stmt->bind(9, e.processed_at);
  auto done = stmt->step();
  if (!done) return Error{done.error()};
  return {};
}

// A path without a row is a success, so write_library can delete the original's row without asking
// whether there ever was one.
Result<void> delete_library_row(sqlite3* db, const std::string& path) {
  auto stmt = Statement::prepare(db, "DELETE FROM library WHERE path = ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, path);
  auto done = stmt->step();
  if (!done) return Error{done.error()};
  return {};
}

}  // namespace velmora

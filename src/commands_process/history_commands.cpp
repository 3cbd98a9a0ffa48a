/*
 * Runs the queries behind the history and library lists, removes library rows whose file is gone,
 * and turns finished lists into JSON text. Rows go from a prepared statement through read_rows and
 * a reader such as read_history_row into a vector, so a caller gets the whole list or an error and
 * never a part of one. The JSON functions work on those vectors alone and need no database.
 */
#include "commands_process/history_commands.h"

#include <sqlite3.h>

#include <string>

namespace velmora {

namespace {

// Every row of a prepared statement through `read`; the first failure ends it.
template <class Row, class Read>
Result<std::vector<Row>> read_rows(Statement& stmt, Read read) {
  std::vector<Row> rows;
  while (true) {
    // A step has three outcomes: an error, false when the rows are used up, and true when a row is
    // ready to read.
    auto more = stmt.step();
    if (!more) return err(more.error());
    if (!*more) return rows;
    auto row = read(stmt);
    if (!row) return err(row.error());
    rows.push_back(std::move(row).value());
  }
}

Result<std::string> read_path(const Statement& row) {
  return read_text_column(row, 0);
}

}  // namespace

Result<std::vector<HistoryEntry>> get_history(AppState& state) {
  auto db = state.db.lock();
  const std::string select = std::string("SELECT ") + HISTORY_COLUMNS + " FROM history ";
  const std::string order = "ORDER BY processed_at DESC, id DESC LIMIT ?1";
  // Rows still being processed are left out; a table of another shape, without the
  // column, has none.
  auto stmt = Statement::prepare(
      db->get(), select + "WHERE work_state IS NULL OR work_state <> 'processing' " + order);
  // Preparing the first text fails when the table has no work_state. A failure with another cause,
  // such as a missing history table, comes back here and is the one reported.
  if (!stmt) stmt = Statement::prepare(db->get(), select + order);
  if (!stmt) return err(stmt.error());
  // Both texts number the limit ?1, so one bind serves whichever was prepared; it has to come
  // before read_rows takes the first step.
  stmt->bind(1, kHistoryLimit);
  return read_rows<HistoryEntry>(*stmt, read_history_row);
}

Result<std::vector<LibraryEntry>> get_library(AppState& state) {
  auto db = state.task_db.lock();  // a task: it may wait out another program's lock
  auto stmt = Statement::prepare(db->get(),
                                 "SELECT path, file_name, artist, title, album, genre, year, "
                                 "duration_secs, processed_at FROM library ORDER BY processed_at "
                                 "DESC");
  if (!stmt) return err(stmt.error());
  return read_rows<LibraryEntry>(*stmt, read_library_row);
}

Result<uint64_t> forget_missing(AppState& state) {
  auto db = state.db.lock();
  std::vector<std::string> paths;
  {
    // The paths are collected first and the block ends the SELECT, so no read is still walking the
    // table when rows are deleted from it.
    auto stmt = Statement::prepare(db->get(), "SELECT path FROM library");
    if (!stmt) return err(stmt.error());
    auto read = read_rows<std::string>(*stmt, read_path);
    if (!read) return err(read.error());
    paths = std::move(read).value();
  }
  // One statement at a time without a transaction: a failure keeps what was deleted.
  uint64_t deleted = 0;
  for (const auto& path : paths) {
    if (path_exists(path)) continue;
    auto stmt = Statement::prepare(db->get(), "DELETE FROM library WHERE path = ?1");
    if (!stmt) return err(stmt.error());
    stmt->bind(1, path);
    auto done = stmt->step();
    if (!done) return err(done.error());
    // sqlite3_changes tells of the latest finished statement on the connection, so it is read
    // right after the step. With three paths of which one still exists, two deletions add 1 each
    // and the answer is 2.
    deleted += static_cast<uint64_t>(sqlite3_changes(db->get()));
  }
  return deleted;
}

std::string history_list_json(const std::vector<HistoryEntry>& entries) {
  // Begun as an array because a default JSON value is null: no entries must still give a list.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : entries) out.push_back(write_history_entry(e));
  return json_text(out);
}

std::string library_list_json(const std::vector<LibraryEntry>& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : entries) out.push_back(write_library_entry(e));
  return json_text(out);
}

}  // namespace velmora

/*
 * Carries history and library records between SQLite rows, C++ structs and JSON. The readers check
 * a column's storage class before they use its value, and take strings them together so that a row
 * gives a full record or its first error. Columns and parameters are matched by position only, so
 * the column lists, the SQL texts, bind_history and the take calls have to change together. A
 * complete history row needs two calls on the same row: read_history_row for columns 0 to 13, then
 * read_history_stamp for 14 to 18.
 */
#include "commands_process/history_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>

#include "naming/unicode.h"

namespace velmora {

namespace {

using ojson = nlohmann::ordered_json;

// Names a storage class for error messages; SQLITE_NULL has no case of its own and falls to the
// default.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

// SQLite converts between storage classes on its own; a row of the wrong type
// must fail instead of reading as a made-up value.
Error wrong_type(const Statement& row, int column, const char* expected) {
  return err("column " + std::to_string(column) + " (" + row.column_name(column) + "): expected " +
             expected + ", found " + type_name(row.column_type(column)));
}

// NULL is a valid answer here and gives an empty optional; a number or a blob is still a failure.
Result<OptText> opt_text_at(const Statement& row, int column) {
  if (row.is_null(column)) return OptText{};
  if (row.column_type(column) != SQLITE_TEXT) return wrong_type(row, column, "text or null");
  return OptText{row.text(column)};
}

Result<int64_t> integer_at(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER) return wrong_type(row, column, "integer");
  return row.integer(column);
}

Result<std::optional<double>> opt_number_at(const Statement& row, int column) {
  const int type = row.column_type(column);
  if (type == SQLITE_NULL) return std::optional<double>{};
  // Integers pass too: a column without REAL affinity keeps a whole duration such as 180 as an
  // integer, and that is still a number.
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
    return wrong_type(row, column, "number or null");
  }
  return row.opt_real(column);
}

// Reads one column into a field, or keeps the first failure.
template <class T, class Read>
bool take(Read read, const Statement& row, int column, T& field, std::optional<Error>& failure) {
  // After a failure the later calls read nothing and leave their fields as they were. This lets a
  // reader list its columns without a test between them and look at `failure` once at the end.
  if (failure) return false;
  auto value = read(row, column);
  if (!value) {
    failure = err(value.error());
    return false;
  }
  field = std::move(value).value();
  return true;
}

// An absent value becomes JSON null instead of a missing key, so every object of one kind has the
// same keys.
template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

}  // namespace

// Kept out of the unnamed namespaces around it because the path reader of forget_missing uses it
// as well.
Result<std::string> read_text_column(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return wrong_type(row, column, "text");
  return row.text(column);
}

namespace {

// Every column but the id, from parameter `first` on, in column order.
void bind_history(Statement& stmt, const HistoryEntry& e, int first) {
  // The insert starts at 1 and fills ?1 to ?18; the update has its id in ?1, starts at 2 and fills
  // ?2 to ?19. A new column needs its place here and in both SQL texts.
  int i = first;
  stmt.bind(i++, e.batch_id);
  stmt.bind(i++, e.processed_at);
  stmt.bind(i++, e.original_path);
  stmt.bind(i++, e.new_path);
  stmt.bind(i++, e.original_name);
  stmt.bind(i++, e.new_name);
  stmt.bind(i++, e.artist);
  stmt.bind(i++, e.title);
  // Stored as a word, which read_history_row turns back with confidence_from_text.
  stmt.bind(i++, std::string(confidence_word(e.confidence)));
  stmt.bind(i++, e.status);
  stmt.bind(i++, e.mode);
  stmt.bind(i++, e.backup_path);
  stmt.bind(i++, e.error);
  // Both branches use up one number, so the fields after new_size keep their parameters whether or
  // not it is set.
  if (e.new_size) {
    stmt.bind(i++, *e.new_size);
  } else {
    stmt.bind_null(i++);
  }
  stmt.bind(i++, e.new_sha256);
  stmt.bind(i++, e.work_state);
  stmt.bind(i++, e.work_owner);
  stmt.bind(i, e.work_detail);
}

}  // namespace

Result<int64_t> insert_history(sqlite3* db, const HistoryEntry& e) {
  auto stmt = Statement::prepare(
      db,
      "INSERT INTO history (batch_id, processed_at, original_path, new_path, original_name, "
      "new_name, artist, title, confidence, status, mode, backup_path, error, new_size, "
      "new_sha256, work_state, work_owner, work_detail)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
      "?17, ?18)");
  if (!stmt) return err(stmt.error());
  bind_history(*stmt, e, 1);
  auto done = stmt->step();
  if (!done) return err(done.error());
  // SQLite keeps this id per connection, so the caller's lock must cover the step and this call
  // together: another insert between them would change the answer.
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db));
}

// Absent optionals are written as NULL, which is how settle_row clears the work columns. An id
// that matches no row changes nothing and is still a success. No transaction is opened here; a
// caller that needs the library row to change along with this one opens its own.
Result<void> update_history(sqlite3* db, int64_t id, const HistoryEntry& e) {
  auto stmt = Statement::prepare(
      db,
      "UPDATE history SET batch_id = ?2, processed_at = ?3, original_path = ?4, new_path = ?5, "
      "original_name = ?6, new_name = ?7, artist = ?8, title = ?9, confidence = ?10, status = "
      "?11, mode = ?12, backup_path = ?13, error = ?14, new_size = ?15, new_sha256 = ?16, "
      "work_state = ?17, work_owner = ?18, work_detail = ?19 WHERE id = ?1");
  if (!stmt) return err(stmt.error());
  stmt->bind(1, id);
  bind_history(*stmt, e, 2);
  auto done = stmt->step();
  if (!done) return err(done.error());
  return {};
}

// Expects the columns in the order of HISTORY_COLUMNS. The content and work fields stay unset,
// since a row selected with that list alone does not have them.
Result<HistoryEntry> read_history_row(const Statement& row) {
  HistoryEntry e;
  std::optional<Error> failure;
  std::string confidence;
  take(integer_at, row, 0, e.id, failure);
  take(read_text_column, row, 1, e.batch_id, failure);
  take(read_text_column, row, 2, e.processed_at, failure);
  take(read_text_column, row, 3, e.original_path, failure);
  take(read_text_column, row, 4, e.new_path, failure);
  take(read_text_column, row, 5, e.original_name, failure);
  take(read_text_column, row, 6, e.new_name, failure);
  take(opt_text_at, row, 7, e.artist, failure);
  take(opt_text_at, row, 8, e.title, failure);
  take(read_text_column, row, 9, confidence, failure);
  take(read_text_column, row, 10, e.status, failure);
  take(read_text_column, row, 11, e.mode, failure);
  take(opt_text_at, row, 12, e.backup_path, failure);
  take(opt_text_at, row, 13, e.error, failure);
  // Tested before the conversion below, so an unread, empty confidence is never turned into a
  // value.
  if (failure) return *failure;
  e.confidence = confidence_from_text(confidence);
  return e;
}

// On failure the entry may already hold some of these columns, so the caller should drop it, as
// rows_in_progress does.
Result<void> read_history_stamp(const Statement& row, HistoryEntry& entry) {
  std::optional<Error> failure;
  // integer_at refuses NULL, yet a row without a recorded size is valid, so NULL is sorted out
  // first and leaves new_size unset.
  if (!row.is_null(14)) {
    int64_t size = 0;
    if (take(integer_at, row, 14, size, failure)) entry.new_size = size;
  }
  take(opt_text_at, row, 15, entry.new_sha256, failure);
  take(opt_text_at, row, 16, entry.work_state, failure);
  take(opt_text_at, row, 17, entry.work_owner, failure);
  take(opt_text_at, row, 18, entry.work_detail, failure);
  if (failure) return *failure;
  return {};
}

Result<LibraryEntry> read_library_row(const Statement& row) {
  LibraryEntry e;
  std::optional<Error> failure;
  // The file system is asked only about a path that was really read; this is one stat call for
  // each library row.
  if (take(read_text_column, row, 0, e.path, failure)) e.exists = path_exists(e.path);
  take(read_text_column, row, 1, e.file_name, failure);
  take(opt_text_at, row, 2, e.artist, failure);
  take(opt_text_at, row, 3, e.title, failure);
  take(opt_text_at, row, 4, e.album, failure);
  take(opt_text_at, row, 5, e.genre, failure);
  take(opt_text_at, row, 6, e.year, failure);
  take(opt_number_at, row, 7, e.duration_secs, failure);
  take(read_text_column, row, 8, e.processed_at, failure);
  if (failure) return *failure;
  return e;
}

// An ordered object keeps the keys in the order they are set here. Paths and file names pass
// through valid_utf8 because they may hold any bytes, while JSON text must be valid UTF-8.
ojson write_history_entry(const HistoryEntry& e) {
  ojson out = ojson::object();
  out["id"] = e.id;
  out["batch_id"] = e.batch_id;
  out["processed_at"] = e.processed_at;
  out["original_path"] = valid_utf8(e.original_path);
  out["new_path"] = valid_utf8(e.new_path);
  out["original_name"] = valid_utf8(e.original_name);
  out["new_name"] = valid_utf8(e.new_name);
  out["artist"] = opt(e.artist);
  out["title"] = opt(e.title);
  out["confidence"] = confidence_word(e.confidence);
  out["status"] = e.status;
  out["mode"] = e.mode;
  // Written out instead of using opt, because the value inside has to be converted first.
  out["backup_path"] = e.backup_path ? ojson(valid_utf8(*e.backup_path)) : ojson(nullptr);
  out["error"] = opt(e.error);
  return out;
}

ojson write_library_entry(const LibraryEntry& e) {
  ojson out = ojson::object();
  out["path"] = valid_utf8(e.path);
  out["file_name"] = valid_utf8(e.file_name);
  out["artist"] = opt(e.artist);
  out["title"] = opt(e.title);
  out["album"] = opt(e.album);
  out["genre"] = opt(e.genre);
  out["year"] = opt(e.year);
  // JSON has no NaN or infinity, so such a duration is written as null, like an absent one; 213.5
  // stays 213.5. The first test also guards the dereference.
  const bool finite = e.duration_secs && std::isfinite(*e.duration_secs);
  out["duration_secs"] = finite ? ojson(*e.duration_secs) : ojson(nullptr);
  out["processed_at"] = e.processed_at;
  out["exists"] = e.exists;
  return out;
}

bool path_exists(const std::string& path) {
  // A file name cannot contain a NUL byte, and c_str() would end at it: "/a", NUL, "b" would be
  // tested as "/a" and could wrongly be found.
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace velmora

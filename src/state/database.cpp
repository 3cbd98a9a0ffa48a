/*
 * Opens SQLite connections and wraps prepared statements so that handles are released by their
 * owners and failures come back with SQLite's own message. A Statement is prepared on an open
 * connection, gets its parameters bound, and is then stepped, its columns being read (from 0)
 * while step() returns true. The bind calls report no failure themselves. A Statement only borrows
 * its connection, which step() needs for the error text.
 */
#include "state/database.h"

#include <sqlite3.h>

#include <utility>

namespace velmora {

void SqliteCloser::operator()(sqlite3* db) const {
  // With statements still unfinalized, close_v2 puts off the real closing until the last one is
  // finalized, so a Statement may be destroyed after its Database.
  sqlite3_close_v2(db);
}

std::string sqlite_message(sqlite3* db) {
  return sqlite3_errmsg(db);
}

Result<Database> open_database(const std::string& path, int busy_ms) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is looked at, because SQLite usually hands back a handle even when opening
  // fails and it must be closed. Without a handle, the message comes from the code alone.
  Database db(raw);
  if (rc != SQLITE_OK) {
    return err(raw ? sqlite_message(raw) : std::string(sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, busy_ms);
  return db;
}

Result<void> exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite_message(db);
    sqlite3_free(message);
    return err(text);
  }
  return {};
}

Result<Statement> Statement::prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return err(sqlite_message(db));
  }
  return Statement(db, stmt);
}

// The moved-from statement keeps a null stmt_, which sqlite3_finalize ignores, so the handle is
// finalized once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not live
  // until step().
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const std::optional<std::string>& text) {
  if (text)
    bind(index, *text);
  else
    bind_null(index);
}

void Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind(int index, std::optional<double> value) {
  if (value)
    sqlite3_bind_double(stmt_, index, *value);
  else
    bind_null(index);
}

void Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(sqlite_message(db_));
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Statement::column_type(int column) const {
  return sqlite3_column_type(stmt_, column);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : std::string();
}

std::string Statement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The text is fetched first, as that may convert the value and so change its byte count. Using
  // the count keeps embedded NUL characters.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

std::optional<std::string> Statement::opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<double> Statement::opt_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

}  // namespace velmora

#pragma once
// The one SQLite connection and a small prepared-statement helper. The connection
// is opened without SQLite's own mutex: the state's database lock serialises it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "state/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;

// How long a statement waits for another program's lock on the file: a task may wait,
// a command answered on the window's thread must not.
inline constexpr int kTaskBusyMs = 5000;
inline constexpr int kInlineBusyMs = 40;

// Opens read-write (created when missing), multi-thread mode, extended result
// codes and the busy time-out.
Result<Database> open_database(const std::string& path, int busy_ms = kTaskBusyMs);
// Runs one or more statements without results.
Result<void> exec_sql(sqlite3* db, const std::string& sql);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, const std::string& sql);
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Positional parameters, from 1.
  void bind(int index, const std::string& text);
  void bind(int index, const std::optional<std::string>& text);
  void bind(int index, int64_t value);
  void bind(int index, std::optional<double> value);
  void bind_null(int index);

  // True with a row, false when done.
  Result<bool> step();

  bool is_null(int column) const;
  std::string text(int column) const;
  std::optional<std::string> opt_text(int column) const;
  int64_t integer(int column) const;
  std::optional<double> opt_real(int column) const;
  int column_type(int column) const;
  std::string column_name(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string sqlite_message(sqlite3* db);

}  // namespace velmora

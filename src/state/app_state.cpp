/*
 * Brings the back end up and keeps its settings on disk. setup_app goes in a fixed order: folder,
 * settings, database, process lock, second connection, HTTP client, and only then does the
 * finished state go to App. A failure in one of those steps returns its text and registers
 * nothing. A damaged database is set aside and replaced, and the notice for the user travels
 * inside the state. settings_snapshot and find_track give out copies made under the lock.
 */
#include "state/app_state.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <variant>
#include <vector>

#include "commands_process/history_work.h"
#include "commands_process/temp_sweep.h"
#include "identify/cache.h"
#include "naming/utf8.h"
#include "state/app.h"
#include "state/runtime.h"

namespace velmora {

namespace fs = std::filesystem;

// IF NOT EXISTS lets the batch run on a database that already has its tables, but it also means a
// column added here never reaches an existing table. New history columns go in
// kAddedHistoryColumns.
const char* const kSchemaSql =
    "CREATE TABLE IF NOT EXISTS history ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "batch_id TEXT NOT NULL, "
    "processed_at TEXT NOT NULL, "
    "original_path TEXT NOT NULL, "
    "new_path TEXT NOT NULL, "
    "original_name TEXT NOT NULL, "
    "new_name TEXT NOT NULL, "
    "artist TEXT, "
    "title TEXT, "
    "confidence TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "mode TEXT NOT NULL, "
    "backup_path TEXT, "
    "error TEXT);\n"
    "CREATE INDEX IF NOT EXISTS history_processed_at ON history(processed_at);\n"
    "CREATE TABLE IF NOT EXISTS library ("
    "path TEXT PRIMARY KEY, "
    "file_name TEXT NOT NULL, "
    "artist TEXT, "
    "title TEXT, "
    "album TEXT, "
    "genre TEXT, "
    "year TEXT, "
    "duration_secs REAL, "
    "processed_at TEXT NOT NULL);";

const char* const kDamagedDatabaseNotice =
    "La base de datos estaba dañada; se guardó como velmora.corrupt.db y se empezó una nueva. "
    "El historial anterior ya no se puede deshacer desde Velmora.";

namespace {

constexpr const char* kAppId = "com.velmora.app";

std::string os_error(int code) {
  return std::strerror(code);
}

// Nothing when the file cannot be opened or read (a folder in its place opens but
// fails on reading); the caller then uses the defaults.
std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return data;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

// Columns added to the history after its first form: appended, nullable, so older
// databases keep every column and its place.
constexpr struct {
  const char* name;
  const char* declaration;
} kAddedHistoryColumns[] = {{"new_size", "INTEGER"},   {"new_sha256", "TEXT"},
                            {"work_state", "TEXT"},     {"work_owner", "TEXT"},
                            {"work_detail", "TEXT"}};

// Compares the table's present columns with the added ones and alters only for those missing, so
// running it again changes nothing. A history that already has new_size and new_sha256 gains just
// the three work columns.
Result<void> add_history_columns(sqlite3* db) {
  auto info = Statement::prepare(db, "SELECT name FROM pragma_table_info('history')");
  if (!info) return Error{info.error()};
  std::vector<std::string> present;
  while (true) {
    auto row = info->step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    present.push_back(info->text(0));
  }
  for (const auto& column : kAddedHistoryColumns) {
    if (std::find(present.begin(), present.end(), column.name) != present.end()) continue;
    const std::string sql =
        std::string("ALTER TABLE history ADD COLUMN ") + column.name + " " + column.declaration;
    if (auto added = exec_sql(db, sql); !added) return added;
  }
  return {};
}

Result<void> sync_fd(int fd) {
  if (::fsync(fd) != 0) return err(os_error(errno));
  return {};
}

// SQLite's verdict on a file that is no database or a broken one: it can never be
// opened again, so start-up sets it aside instead of failing at every start.
bool reports_damage(sqlite3* db) {
  // The low byte holds the primary code even when SQLite reports an extended one:
  // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

struct OpenFailure {
  std::string text;
  bool damaged = false;
};

// Opens "velmora.db", sets the journal and runs the schema batch.
std::variant<Database, OpenFailure> open_store(const fs::path& file) {
  auto db = open_database(file.string());
  // A failure to open leaves damaged false, so the file is not set aside for it; only a failure in
  // the statements below can mark damage.
  if (!db) return OpenFailure{db.error()};
  (void)exec_sql(db->get(), "PRAGMA journal_mode=WAL");
  for (const char* sql : {"PRAGMA synchronous=NORMAL", kSchemaSql}) {
    if (auto r = exec_sql(db->get(), sql); !r)
      return OpenFailure{r.error(), reports_damage(db->get())};
  }
  // A history table of some other shape is used as it is.
  (void)add_history_columns(db->get());
  return std::move(db).value();
}

// Keeps the damaged file as "velmora.corrupt.db", replacing an older copy with its
// companions; the write-ahead log goes with the file it belongs to, and the
// shared-memory index, rebuilt from the log, is dropped.
Result<void> set_aside_damaged(const fs::path& dir) {
  const fs::path file = dir / "velmora.db";
  const fs::path kept = dir / "velmora.corrupt.db";
  std::error_code ec;
  // Old companions go first: a log left from an earlier copy would otherwise sit beside the newly
  // kept file as if it were its own.
  for (const char* companion : {"-wal", "-shm"}) fs::remove(kept.string() + companion, ec);
  fs::rename(file, kept, ec);
  if (ec) return err(ec.message() + " (" + kept.string() + ")");
  const std::string wal = file.string() + "-wal";
  fs::rename(wal, kept.string() + "-wal", ec);
  // A log that cannot be moved is removed, so the new velmora.db does not start beside the old
  // one's log.
  if (ec) fs::remove(wal, ec);
  fs::remove(file.string() + "-shm", ec);
  return {};
}

// Replaces the store at most once: if the fresh file fails too, its error is returned whatever the
// cause. The notice is added only when the new database has opened.
Result<Database> open_or_replace_store(const fs::path& dir, std::vector<std::string>& notices) {
  auto opened = open_store(dir / "velmora.db");
  if (auto* db = std::get_if<Database>(&opened)) return std::move(*db);
  const auto failure = std::get<OpenFailure>(std::move(opened));
  if (!failure.damaged) return err(failure.text);
  if (auto aside = set_aside_damaged(dir); !aside) return err(failure.text + "; " + aside.error());
  std::fprintf(stderr, "velmora.db dañada (%s); se guardó como velmora.corrupt.db\n",
               failure.text.c_str());
  auto fresh = open_store(dir / "velmora.db");
  if (auto* db = std::get_if<Database>(&fresh)) {
    notices.push_back(kDamagedDatabaseNotice);
    return std::move(*db);
  }
  return err(std::get<OpenFailure>(fresh).text);
}

}  // namespace

Result<fs::path> resolve_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, like an empty one: "data" falls through to HOME, so
  // the folder does not depend on the working directory.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppId;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return err("no se encontró la carpeta personal (HOME no está definida)");
  return fs::path(home) / ".local" / "share" / kAppId;
}

// Makes the path one part at a time: "/a/b/c" tries "/", "/a", "/a/b", then "/a/b/c". EEXIST is
// accepted at each step, and folders already there keep their mode.
Result<void> create_private_dir(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return err(os_error(errno) + " (" + current.string() + ")");
    }
  }
  std::error_code ec;
  // EEXIST is also what mkdir gives when a plain file has the name, so the last part is checked
  // here.
  if (!fs::is_directory(dir, ec)) return err("no es una carpeta: " + dir.string());
  return {};
}

Settings load_settings(const fs::path& data_dir) {
  const fs::path file = data_dir / "settings.json";
  auto text = read_file(file);
  // A missing or unreadable file, or one that is not UTF-8, gives the defaults without a message
  // or a copy; only text the settings reader rejects goes on to those.
  if (!text || !is_valid_utf8(*text)) return Settings{};
  auto settings = read_settings_text(*text);
  if (settings) return std::move(settings).value();
  std::fprintf(stderr, "settings.json corrupto (%s); se usan los valores por defecto\n",
               settings.error().c_str());
  std::error_code ec;
  // Copied, not moved, because the next save replaces settings.json and the user's text would be
  // lost. A failed copy is ignored.
  fs::copy_file(file, data_dir / "settings.corrupt.json", fs::copy_options::overwrite_existing, ec);
  return Settings{};
}

Result<void> store_settings(const fs::path& data_dir, const Settings& settings) {
  const std::string text = write_settings_file(settings);
  const fs::path tmp = data_dir / "settings.json.tmp";
  const fs::path file = data_dir / "settings.json";
  // The file holds the AcoustID key: readable by the user alone.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return err(os_error(errno));
  size_t written = 0;
  // One write may take only part of the text, so each round goes on from the bytes already
  // written.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      const int code = errno;
      ::close(fd);
      return err(os_error(code));
    }
    written += static_cast<size_t>(n);
  }
  // Synced before the rename, so a power loss never leaves an empty settings file.
  auto synced = sync_fd(fd);
  // The descriptor is closed even when the sync failed, and the first error is the one reported.
  if (::close(fd) != 0 && synced) synced = err(os_error(errno));
  if (!synced) return synced;
  // The rename swaps the file in one step: a reader finds the old settings or the new ones, never
  // half of either.
  if (::rename(tmp.c_str(), file.c_str()) != 0) return err(os_error(errno));
  // Syncing the folder makes the rename itself last through a power loss. It is best effort: the
  // settings are already in place, so a failure here is not reported.
  const int dir_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

Result<void> setup_app(App& app) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  if (auto made = create_private_dir(*dir); !made) return made;

  Settings settings = load_settings(*dir);
  sweep_at_startup(*dir, settings);

  std::vector<std::string> notices;
  auto db = open_or_replace_store(*dir, notices);
  if (!db) return Error{db.error()};

  // Taken before interrupted rows are settled, since that step needs this process's lock name.
  auto lock = ProcessLock::take(*dir);
  if (!lock) return Error{lock.error()};
  // Rows a dead process left in progress, by what their files hold now.
  (void)settle_interrupted(db->get(), *dir, lock->name());

  // The first connection has already run the schema on this file, and WAL mode is stored in the
  // file. The synchronous setting belongs to a connection, so it is set again.
  auto inline_db = open_database((*dir / "velmora.db").string(), kInlineBusyMs);
  if (!inline_db) return Error{inline_db.error()};
  if (auto r = exec_sql(inline_db->get(), "PRAGMA synchronous=NORMAL"); !r) return r;

  auto client = make_http_client();
  if (!client) return Error{client.error()};

  auto state = std::make_unique<AppState>();
  *state->settings.lock() = std::move(settings);
  *state->db.lock() = std::move(inline_db).value();
  *state->task_db.lock() = std::move(db).value();
  // Copied, because the path is needed again below for the cache purge.
  state->data_dir = *dir;
  state->process_lock = std::move(lock).value();
  state->client = std::move(client).value();
  state->startup_notices = std::move(notices);
  // Comes after every field is filled: from here other threads can reach the state.
  app.manage(std::move(state));
  // Web answers past their age go in the background, never delaying the window.
  spawn_task([path = *dir / "velmora.db"](uint64_t) { cache_purge_expired_file(path); });
  return {};
}

Settings settings_snapshot(AppState& state) {
  return *state.settings.lock();
}

// Goes once round the list from the last hit, wrapping at the end. With five tracks and the last
// hit at 3, the order is 3, 4, 0, 1, 2, so asking for the same track or the next one takes one or
// two comparisons.
Track* find_in_session(std::vector<Track>& tracks, std::string_view id) {
  // Only a hint, kept per thread and shared by whatever lists that thread searches. Ids are still
  // compared, so a stale value costs time, not a wrong track; one past the end restarts at 0.
  thread_local size_t last = 0;
  const size_t n = tracks.size();
  const size_t start = last < n ? last : 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = start + k < n ? start + k : start + k - n;
    if (tracks[i].info.id == id) {
      last = i;
      return &tracks[i];
    }
  }
  return nullptr;
}

std::optional<Track> find_track(AppState& state, const std::string& id) {
  auto tracks = state.tracks.lock();
  // Cloned while the lock is held, since the pointer leads into the vector and another thread may
  // change it once the lock goes.
  if (const Track* t = find_in_session(*tracks, id)) return clone_track(*t);
  return std::nullopt;
}

}  // namespace velmora

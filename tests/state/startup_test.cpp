/*
 * Checks what setting up the application does with its data folder: creating it, reading the
 * settings file, and opening, extending or replacing the database. Most tests start a Harness,
 * whose callback puts files into the data folder before setup runs, and then inspect the folder,
 * the state and, where messages matter, the captured error output. Damaged input is expected to
 * leave a working application with defaults or a new database; only an unusable folder makes setup
 * fail.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "harness.h"
#include "state/app_state.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::Harness;

// The stream is a temporary, so the bytes are on file when this returns and setup can read them.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty text, so a missing file and an empty one look the
// same to callers.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the first column of each row. The database stays locked until the return, and the
// statement, declared after the lock, is destroyed before it is released.
std::vector<std::string> query_texts(AppState& state, const std::string& sql) {
  auto db = state.db.lock();
  auto stmt = Statement::prepare(db->get(), sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  std::vector<std::string> out;
  while (stmt && *stmt->step()) out.push_back(stmt->text(0));
  return out;
}

TEST(Startup, FirstStartCreatesFolderAndSchemaButNoSettingsFile) {
  Harness h;
  ASSERT_EQ(h.setup_error(), "");
  EXPECT_TRUE(fs::is_directory(h.data_dir()));
  // Masking with 0777 leaves the permission bits: the folder is open to its owner alone.
  struct stat st {};
  ASSERT_EQ(stat(h.data_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.json"));
  EXPECT_TRUE(fs::exists(h.data_dir() / "velmora.db"));
  // The filter leaves out the tables and indexes SQLite makes for itself, so only the
  // application's two tables and one index remain.
  EXPECT_EQ(
      query_texts(h.state(),
                  "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
      (std::vector<std::string>{"history", "history_processed_at", "library"}));
  EXPECT_EQ(query_texts(h.state(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(settings_snapshot(h.state()), Settings{});
  EXPECT_FALSE(h.state().busy.load());
  EXPECT_TRUE(h.state().tracks.lock()->empty());
}

TEST(Startup, SettingsFileIsRead) {
  Harness h(
      [](const fs::path& dir) { write(dir / "settings.json", R"({"theme":"light","extra":1})"); });
  EXPECT_EQ(settings_snapshot(h.state()).theme, Theme::light);
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.corrupt.json"));
}

TEST(Startup, CorruptSettingsAreReportedCopiedAndReplacedByDefaults) {
  // Two ways to be corrupt: text that is not JSON at all, and valid JSON with a word the theme
  // does not accept because of its capital letter.
  for (const std::string& bad : {std::string(""), std::string("{\"theme\":\"Dark\"}")}) {
    testing::internal::CaptureStderr();
    Harness h([&](const fs::path& dir) {
      write(dir / "settings.json", bad);
      // An older copy is already there and must be overwritten, not kept.
      write(dir / "settings.corrupt.json", "old copy");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("settings.json corrupto (", 0), 0u) << err;
    EXPECT_NE(err.find("); se usan los valores por defecto\n"), std::string::npos) << err;
    // Exactly one line is printed, even though the reason in brackets comes from the parser.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(read(h.data_dir() / "settings.corrupt.json"), bad);
    // The bad file stays as it was. The defaults exist in memory only until settings are stored.
    EXPECT_EQ(read(h.data_dir() / "settings.json"), bad);
    EXPECT_EQ(settings_snapshot(h.state()), Settings{});
  }
}

TEST(Startup, CorruptCopyThatCannotBeWrittenChangesNothingElse) {
  testing::internal::CaptureStderr();
  Harness h([](const fs::path& dir) {
    write(dir / "settings.json", "{");
    // A folder under the copy's name makes writing the copy fail. The message still appears and
    // setup still succeeds.
    fs::create_directory(dir / "settings.corrupt.json");
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("settings.json corrupto (", 0), 0u);
  ASSERT_EQ(h.setup_error(), "");
  EXPECT_TRUE(fs::is_directory(h.data_dir() / "settings.corrupt.json"));
  EXPECT_EQ(read(h.data_dir() / "settings.json"), "{");
  EXPECT_EQ(settings_snapshot(h.state()), Settings{});
}

TEST(Startup, NonUtf8SettingsGiveDefaultsSilently) {
  testing::internal::CaptureStderr();
  // The byte FF makes the file invalid UTF-8, which counts as unreadable rather than corrupt: no
  // message and no copy, unlike text that fails to parse.
  Harness h([](const fs::path& dir) { write(dir / "settings.json", "{\"theme\":\"light\xff\"}"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.corrupt.json"));
  EXPECT_EQ(settings_snapshot(h.state()), Settings{});
}

TEST(Startup, UnreadableSettingsGiveDefaultsSilently) {
  // A folder where the file should be opens but cannot be read.
  testing::internal::CaptureStderr();
  Harness h([](const fs::path& dir) { fs::create_directory(dir / "settings.json"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(h.setup_error(), "");
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.corrupt.json"));
  EXPECT_EQ(settings_snapshot(h.state()), Settings{});
}

TEST(Startup, ExistingDatabaseWithOtherColumnsIsUsedAsItIs) {
  // The callback creates the database first, with a library table that has one foreign column.
  // Setup must neither rebuild the table nor lose its row, so joining path "x" and odd 1 gives
  // "x1".
  Harness h([](const fs::path& dir) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "velmora.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE library (path TEXT PRIMARY KEY, odd INTEGER); INSERT INTO library "
                 "VALUES ('x', 1);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  ASSERT_EQ(h.setup_error(), "");
  EXPECT_EQ(query_texts(h.state(), "SELECT path || odd FROM library"),
            std::vector<std::string>{"x1"});
}

// The history's later columns are appended: an older table keeps its columns, their
// order and its rows.
TEST(Startup, OlderHistoryTableGainsTheContentColumnsAtTheEnd) {
  const std::vector<std::string> first_form = {
      "id",          "batch_id", "processed_at", "original_path", "new_path", "original_name",
      "new_name",    "artist",   "title",        "confidence",    "status",   "mode",
      "backup_path", "error"};
  std::vector<std::string> now = first_form;
  for (const char* added : {"new_size", "new_sha256", "work_state", "work_owner", "work_detail"}) {
    now.push_back(added);
  }
  // cid is a column's position in the table, so the query gives the names in their real order.
  const char* kColumns = "SELECT name FROM pragma_table_info('history') ORDER BY cid";

  Harness fresh;
  // A fresh table and an extended one must have the same column order, so code that relies on
  // positions works with both.
  EXPECT_EQ(query_texts(fresh.state(), kColumns), now);

  Harness older([](const fs::path& dir) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "velmora.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id TEXT NOT "
                 "NULL, processed_at TEXT NOT NULL, original_path TEXT NOT NULL, new_path TEXT "
                 "NOT NULL, original_name TEXT NOT NULL, new_name TEXT NOT NULL, artist TEXT, "
                 "title TEXT, confidence TEXT NOT NULL, status TEXT NOT NULL, mode TEXT NOT NULL, "
                 "backup_path TEXT, error TEXT); INSERT INTO history VALUES (7, 'b', 't', '/a', "
                 "'/n', 'a', 'n', NULL, NULL, 'high', 'ok', 'copy', NULL, NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  ASSERT_EQ(older.setup_error(), "");
  EXPECT_EQ(query_texts(older.state(), kColumns), now);
  // Joins the old row into one text: 7, /n, ok, then a dash for each added column. ifnull is
  // needed because joining with NULL makes the whole result NULL in SQL.
  EXPECT_EQ(query_texts(older.state(),
                        "SELECT id || new_path || status || ifnull(new_size, '-') || "
                        "ifnull(new_sha256, '-') FROM history"),
            std::vector<std::string>{"7/nok--"});
}

TEST(Startup, UnusableDataFolderIsFatal) {
  test::TempDir tmp;
  write(tmp.path() / "file", "not a folder");
  // Points the data home at a regular file, so no folder can be created beneath it.
  setenv("XDG_DATA_HOME", (tmp.path() / "file").c_str(), 1);
  App app(Shell{});
  auto r = setup_app(app);
  EXPECT_FALSE(r.ok());
  // After a failed setup there is no state at all, so callers have to check the result before
  // using it.
  EXPECT_EQ(app_state(app), nullptr);
}

TEST(Startup, DataFolderFollowsXdgOnlyWhenAbsolute) {
  // A relative XDG_DATA_HOME is ignored and the folder falls back to .local/share under HOME.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(resolve_data_dir()->string(), "/home/someone/.local/share/com.velmora.app");
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(resolve_data_dir()->string(), "/x/data/com.velmora.app");
}

TEST(Startup, StoredSettingsReadBack) {
  Harness h;
  Settings s;
  s.acoustid_key = "k";
  ASSERT_TRUE(store_settings(h.data_dir(), s).ok());
  // No temporary file may remain beside the stored one.
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.json.tmp"));
  EXPECT_EQ(read(h.data_dir() / "settings.json"), write_settings_file(s));
  struct stat st {};
  ASSERT_EQ(stat((h.data_dir() / "settings.json").c_str(), &st), 0);
  // The settings file can hold a service key, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_settings(h.data_dir()), s);
}

// 8 KB that no SQLite file starts with, as a disk fault or a cut-short copy leaves it.
std::string garbage() {
  std::string bytes(8192, '\0');
  // A fixed pattern rather than random bytes, so a failure can be repeated. It begins with 7 and
  // 138, which does not match the text an SQLite file starts with.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// A real database whose first page past the file header is overwritten.
std::string malformed(const fs::path& dir) {
  const fs::path scratch = dir / "scratch.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE history (id INTEGER); CREATE TABLE library (path TEXT);", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  std::string bytes = read(scratch);
  // Removed so that the scratch database is not left in the folder setup is about to use.
  fs::remove(scratch);
  EXPECT_GT(bytes.size(), 200u);
  // The first 100 bytes are SQLite's file header. Left intact, they let the file pass as a
  // database, and the damage shows only when the schema on the first page is read.
  for (size_t i = 100; i < 4096 && i < bytes.size(); ++i) bytes[i] = '\x5a';
  return bytes;
}

TEST(Startup, DamagedDatabaseIsSetAsideAndANewOneStarted) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path&)> bytes;
    bool with_log;  // a write-ahead log beside the damaged file
  };
  const Case cases[] = {
      {"not a database", [](const fs::path&) { return garbage(); }, false},
      {"not a database, with its log", [](const fs::path&) { return garbage(); }, true},
      {"malformed", malformed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled inside the callback and kept, so that the file set aside can be compared byte for
    // byte.
    std::string damaged;
    testing::internal::CaptureStderr();
    Harness h([&](const fs::path& dir) {
      damaged = c.bytes(dir);
      write(dir / "velmora.db", damaged);
      if (c.with_log) write(dir / "velmora.db-wal", "log of the damaged file");
      write(dir / "velmora.db-shm", "index");
      // Leftovers of an earlier incident. The new copy must replace them, and the older log must
      // not end up beside a database it does not belong to.
      write(dir / "velmora.corrupt.db", "older copy");
      write(dir / "velmora.corrupt.db-wal", "older copy's log");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(h.setup_error(), "");
    EXPECT_EQ(err.rfind("velmora.db dañada (", 0), 0u) << err;
    const fs::path dir = h.data_dir();
    // The damaged bytes are kept whole under the other name, so nothing is thrown away.
    EXPECT_EQ(read(dir / "velmora.corrupt.db"), damaged);
    // SQLite may fold or drop a log on closing; what is left never reaches the new file.
    EXPECT_NE(read(dir / "velmora.corrupt.db-wal"), "older copy's log");
    // A log left under the original name would be taken for the new database's own. The check also
    // passes when there is no such file, because read then gives an empty text.
    EXPECT_NE(read(dir / "velmora.db-wal"), "log of the damaged file");
    EXPECT_FALSE(fs::exists(dir / "velmora.corrupt.db-shm"));
    // The replacement has the full schema, just as on a first start.
    EXPECT_EQ(
        query_texts(h.state(),
                    "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
        (std::vector<std::string>{"history", "history_processed_at", "library"}));
    // Exactly one notice, kept in the state besides the line on the error output.
    EXPECT_EQ(h.state().startup_notices, std::vector<std::string>{kDamagedDatabaseNotice});
  }
}

TEST(Startup, HealthyDatabaseLeavesNoNotice) {
  Harness h;
  ASSERT_EQ(h.setup_error(), "");
  EXPECT_TRUE(h.state().startup_notices.empty());
  EXPECT_FALSE(fs::exists(h.data_dir() / "velmora.corrupt.db"));
}

TEST(Startup, FindTrackIsExactAndCopies) {
  Harness h;
  h.add_track(test::sample_track("abc-def", "/m/a.mp3"));
  // Ids are compared case by case, with no folding: the capital form finds nothing.
  EXPECT_FALSE(find_track(h.state(), "ABC-DEF").has_value());
  auto t = find_track(h.state(), "abc-def");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->info.path, "/m/a.mp3");
}

}  // namespace
}  // namespace velmora

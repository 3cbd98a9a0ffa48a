/*
 * Checks what the history and library commands answer by running them through a Harness whose
 * database the tests fill directly. Rows go in through insert_history, or as raw SQL where a test
 * needs a value the normal insert would not write; the command's JSON or error text is then
 * compared. The helpers hold the database lock only until they return, so it is free again when a
 * command runs. The last test leaves a lock poisoned on purpose, to see how a failing task is
 * reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "commands_process/history_store.h"
#include "harness.h"

namespace velmora {
namespace {

using nlohmann::json;
using test::Harness;

// Fills the required text fields and leaves artist, title, backup path and error unset, so a test
// sets only what it cares about. Entries share one batch and the same paths, which the table
// accepts repeatedly.
HistoryEntry entry_at(const std::string& processed_at) {
  HistoryEntry e;
  e.batch_id = "0123456789abcdef0123456789abcdef";
  e.processed_at = processed_at;
  e.original_path = "/music/a.mp3";
  e.new_path = "/music/Velmora/A - B.mp3";
  e.original_name = "a.mp3";
  e.new_name = "A - B.mp3";
  e.status = "ok";
  e.mode = "copy";
  return e;
}

// A failed insert is recorded and gives -1. EXPECT is used because ASSERT works only in functions
// that return void.
int64_t insert(Harness& h, const HistoryEntry& e) {
  auto db = h.state().db.lock();
  auto id = insert_history(db->get(), e);
  EXPECT_TRUE(id.ok()) << id.error();
  return id.ok() ? *id : -1;
}

// Takes several statements in one string. A failed ASSERT leaves only this helper, so the calling
// test carries on with the failure recorded.
void exec(Harness& h, const std::string& sql) {
  auto db = h.state().db.lock();
  auto done = exec_sql(db->get(), sql);
  ASSERT_TRUE(done.ok()) << done.error();
}

TEST(History, EmptyTablesAnswerEmptyLists) {
  Harness h;
  EXPECT_EQ(h.call("get_history").reply.text, "[]");
  EXPECT_EQ(h.call("get_library").reply.text, "[]");
  EXPECT_EQ(h.call("forget_missing").reply.text, "0");
}

TEST(History, RoundTripsEveryFieldInColumnOrder) {
  Harness h;
  HistoryEntry full = entry_at("2026-03-01T10:00:00+01:00");
  full.id = 999;  // ignored: the database gives the id
  full.artist = "Ñandú";
  full.title = "Título";
  full.confidence = Confidence::medium;
  full.mode = "in_place";
  full.backup_path = "/backups/b/a.mp3";
  full.error = "nota";
  const int64_t first = insert(h, full);
  const int64_t second = insert(h, entry_at("2026-03-01T09:00:00+01:00"));
  EXPECT_EQ(first, 1);
  EXPECT_GT(second, first);

  auto a = h.call("get_history");
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  // Compared as raw text because the order of the keys is part of the check. The row with the
  // later time comes first, and unset fields appear as null instead of being left out.
  EXPECT_EQ(a.reply.text,
            "[{\"id\":1,\"batch_id\":\"0123456789abcdef0123456789abcdef\","
            "\"processed_at\":\"2026-03-01T10:00:00+01:00\",\"original_path\":\"/music/a.mp3\","
            "\"new_path\":\"/music/Velmora/A - B.mp3\",\"original_name\":\"a.mp3\","
            "\"new_name\":\"A - B.mp3\",\"artist\":\"Ñandú\",\"title\":\"Título\","
            "\"confidence\":\"medium\",\"status\":\"ok\",\"mode\":\"in_place\","
            "\"backup_path\":\"/backups/b/a.mp3\",\"error\":\"nota\"},"
            "{\"id\":2,\"batch_id\":\"0123456789abcdef0123456789abcdef\","
            "\"processed_at\":\"2026-03-01T09:00:00+01:00\",\"original_path\":\"/music/a.mp3\","
            "\"new_path\":\"/music/Velmora/A - B.mp3\",\"original_name\":\"a.mp3\","
            "\"new_name\":\"A - B.mp3\",\"artist\":null,\"title\":null,\"confidence\":\"none\","
            "\"status\":\"ok\",\"mode\":\"copy\",\"backup_path\":null,\"error\":null}]");
}

TEST(History, AnswersTheNewestTwoThousandWithTiesByGreaterId) {
  Harness h;
  struct Row {
    std::string at;
    int64_t id;
  };
  std::vector<Row> rows;
  // One transaction spares a commit for each insert. It stays open across separate lock() calls,
  // which works because exec and insert use the same connection.
  exec(h, "BEGIN");
  // One row more than the answer holds, so exactly one must fall off: the first inserted, which
  // has the earliest time and the smallest id.
  for (int i = 0; i < 2001; ++i) {
    // Times out of insertion order, each shared by about two rows.
    char at[40];
    // 7919 and 1000 share no factor, so each run of 1000 values of i gives every remainder once: 1
    // gives 0919, 2 gives 0838. Padding to four digits makes text order agree with number order.
    std::snprintf(at, sizeof at, "2026-01-01T00:%04d+00:00", (i * 7919) % 1000);
    rows.push_back({at, insert(h, entry_at(at))});
  }
  exec(h, "COMMIT");
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.at != b.at ? a.at > b.at : a.id > b.id; });

  auto list = h.call("get_history").json();
  ASSERT_EQ(list.size(), 2000u);
  for (size_t i = 0; i < list.size(); ++i) {
    // ASSERT stops at the first difference; one shifted row would otherwise report a failure for
    // every row after it.
    ASSERT_EQ(list[i]["id"].get<int64_t>(), rows[i].id) << i;
    ASSERT_EQ(list[i]["processed_at"], rows[i].at) << i;
  }
}

TEST(History, UnknownConfidenceWordReadsAsNone) {
  Harness h;
  // Raw SQL, because HistoryEntry holds the confidence as an enum and cannot carry an unknown
  // word. Such a word must not fail the whole list.
  exec(h,
       "INSERT INTO history (batch_id, processed_at, original_path, new_path, original_name, "
       "new_name, confidence, status, mode) VALUES ('b', 't', 'o', 'n', 'on', 'nn', 'HIGH', 'ok', "
       "'copy')");
  EXPECT_EQ(h.call("get_history").json()[0]["confidence"], "none");
}

TEST(History, RowThatDoesNotReadFailsTheCommandWithTheDatabaseText) {
  Harness h;
  // A table from elsewhere that lets a required column hold NULL.
  exec(h,
       "DROP TABLE history; CREATE TABLE history (id INTEGER PRIMARY KEY, batch_id TEXT, "
       "processed_at TEXT, original_path TEXT, new_path TEXT, original_name TEXT, new_name TEXT, "
       "artist TEXT, title TEXT, confidence TEXT, status TEXT, mode TEXT, backup_path TEXT, "
       "error TEXT);"
       "INSERT INTO history VALUES (1, NULL, 't', 'o', 'n', 'on', 'nn', NULL, NULL, 'low', 'ok', "
       "'copy', NULL, NULL);");
  auto a = h.call("get_history");
  EXPECT_FALSE(a.reply.ok);
  // Columns count from 0, so batch_id, the second, is column 1. One unreadable row fails the whole
  // command; no partial list is returned.
  EXPECT_EQ(a.reply.text, "column 1 (batch_id): expected text, found null");

  exec(h, "DROP TABLE history");
  // The database's own message is the entire reply.
  EXPECT_EQ(h.call("get_history").reply.text, "no such table: history");
}

// Values are pasted into the SQL as they are, so path and time must not contain a single quote.
// The duration goes in without quotes, which lets the caller choose its type: NULL, 201.5, or
// '3:20' with its own quotes for text. Without a column list, the values must follow the table's
// column order.
void add_library_row(Harness& h, const std::string& path, const std::string& at,
                     const std::string& duration = "NULL") {
  exec(h, "INSERT INTO library VALUES ('" + path + "', 'f.mp3', 'A', NULL, NULL, NULL, '2001', " +
              duration + ", '" + at + "')");
}

TEST(Library, ReportsExistenceAndForgetsOnlyMissingFiles) {
  Harness h;
  const auto kept = (h.root() / "kept.mp3").string();
  const auto gone = (h.root() / "gone.mp3").string();
  const auto folder = (h.root() / "now a folder").string();
  std::ofstream(kept) << "x";
  std::ofstream(gone) << "x";
  std::filesystem::create_directory(folder);
  add_library_row(h, kept, "2026-01-02", "201.5");
  // 1e999 is too large for a double and becomes infinity, which JSON cannot express, so the list
  // is expected to show null.
  add_library_row(h, gone, "2026-01-03", "1e999");
  add_library_row(h, folder, "2026-01-01", "180");
  std::filesystem::remove(gone);

  // Newest first by processed_at, not in order of insertion: gone, kept, then the folder.
  auto list = h.call("get_library").json();
  ASSERT_EQ(list.size(), 3u);
  // Parsed as ordered_json because the plain json type sorts its keys; comparing the dumps then
  // checks key order as well as values.
  auto ordered = nlohmann::ordered_json::parse(h.call("get_library").reply.text);
  EXPECT_EQ(ordered[0].dump(), nlohmann::ordered_json({{"path", gone},
                                                       {"file_name", "f.mp3"},
                                                       {"artist", "A"},
                                                       {"title", nullptr},
                                                       {"album", nullptr},
                                                       {"genre", nullptr},
                                                       {"year", "2001"},
                                                       {"duration_secs", nullptr},
                                                       {"processed_at", "2026-01-03"},
                                                       {"exists", false}})
                                   .dump());
  EXPECT_EQ(list[1]["path"], kept);
  EXPECT_EQ(list[1]["exists"], true);
  EXPECT_EQ(list[1]["duration_secs"], 201.5);
  EXPECT_EQ(list[2]["exists"], true) << "a folder counts as existing";
  EXPECT_EQ(list[2]["duration_secs"], 180.0) << "an integer reads as its number";

  // The reply is the number of rows removed. The second call finds nothing more to forget, since
  // the folder still counts as existing.
  EXPECT_EQ(h.call("forget_missing").reply.text, "1");
  EXPECT_EQ(h.call("forget_missing").reply.text, "0");
  auto after = h.call("get_library").json();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["path"], kept);
  EXPECT_EQ(after[1]["path"], folder);
}

TEST(Library, DurationStoredAsTextFailsTheList) {
  Harness h;
  add_library_row(h, "/nowhere/a.mp3", "2026-01-01", "'3:20'");
  auto a = h.call("get_library");
  EXPECT_FALSE(a.reply.ok);
  // Text is neither a number nor null, so the list fails instead of showing the track without a
  // duration.
  EXPECT_EQ(a.reply.text, "column 7 (duration_secs): expected number or null, found text");
}

TEST(Library, PoisonedDatabaseLockEndsOnlyTheListTask) {
  Harness h;
  // The exception unwinds while the guard is held, and that is what poisons the lock; a normal
  // release would not.
  try {
    auto db = h.state().task_db.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  auto a = h.call("get_library");
  EXPECT_FALSE(a.reply.ok);
  // The command ran on another thread, so the failure there comes back as an error reply and does
  // not reach the test as an exception.
  EXPECT_NE(a.thread, std::this_thread::get_id());
  // rfind with position 0 matches only at the very start. The text between the two fixed pieces is
  // left unchecked.
  EXPECT_EQ(a.reply.text.rfind("task ", 0), 0u) << a.reply.text;
  EXPECT_NE(a.reply.text.find(" panicked with message \"lock poisoned"), std::string::npos)
      << a.reply.text;
}

}  // namespace
}  // namespace velmora

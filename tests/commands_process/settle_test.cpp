// History rows written ahead of the file work, and their settlement at start-up: by
// what the files hold, only for a process that is gone, and never at the price of
// the start-up itself.

#include <gtest/gtest.h>

#include <functional>

#include "commands_process/file_placement.h"
#include "commands_process/history_work.h"
#include "commands_process/process_track.h"
#include "commands_process/undo.h"
#include "song_check.h"
#include "state/runtime.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The lock file of a process that died: no such file is held.
const std::string kDeadOwner = std::string(32, 'd') + ".lock";

HistoryEntry in_progress(const char* state, const fs::path& original, const fs::path& placed,
                         const char* mode) {
  HistoryEntry e;
  e.batch_id = std::string(32, 'e');
  e.processed_at = rfc3339_now();
  e.original_path = original.string();
  e.original_name = original.filename().string();
  e.new_path = placed.string();
  e.new_name = placed.filename().string();
  e.confidence = Confidence::high;
  e.status = std::string(state) == kWorkUndoing ? "ok" : "failed";
  e.mode = mode;
  e.work_state = state;
  e.work_owner = kDeadOwner;
  return e;
}

void record_placed(HistoryEntry& e) {
  auto stamp = stamp_file(e.new_path);
  ASSERT_TRUE(stamp);
  e.new_size = static_cast<int64_t>(stamp->size);
  e.new_sha256 = stamp->sha256;
}

int64_t insert(AppState& state, const HistoryEntry& e) {
  auto db = state.task_db.lock();
  auto id = insert_history(db->get(), e);
  EXPECT_TRUE(id) << (id ? "" : id.error());
  return id ? *id : 0;
}

std::optional<HistoryEntry> row_of(AppState& state, int64_t id) {
  auto db = state.task_db.lock();
  auto row = load_history_entry(db->get(), id);
  return row && *row ? **row : std::optional<HistoryEntry>{};
}

const fs::path kXdg = "xdg";

struct SettleCase {
  const char* what;
  // Lays out the files in `dir` and answers the row the dead process left.
  std::function<HistoryEntry(const fs::path& dir)> left;
  const char* status;
  const char* error;  // exact, or the start of the "revisa" text; none: null
  // After the settlement (and an undo of an ok row): each name and its fixture bytes,
  // and the names that must be gone.
  std::vector<std::pair<const char*, const char*>> files;
  std::vector<const char*> gone;
};

HistoryEntry copy_placed(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  place_fixture("songs/dos.mp3", dir / "Velmora" / "Ana - Lluvia.mp3");
  HistoryEntry e = in_progress(kWorkProcessing, dir / "uno.mp3",
                               dir / "Velmora" / "Ana - Lluvia.mp3", "copy");
  e.work_detail = work_detail_text(original_identity(dir / "uno.mp3"));
  record_placed(e);
  return e;
}

// Killed after the new name took the tagged file, before the original went.
HistoryEntry renamed_original_left(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  place_fixture("songs/uno.mp3", dir / "backups" / "uno.mp3");
  place_fixture("songs/dos.mp3", dir / "Ana - Lluvia.mp3");
  HistoryEntry e = in_progress(kWorkProcessing, dir / "uno.mp3", dir / "Ana - Lluvia.mp3",
                               "in_place");
  e.work_detail = work_detail_text(original_identity(dir / "uno.mp3"));
  e.backup_path = (dir / "backups" / "uno.mp3").string();
  record_placed(e);
  return e;
}

// Killed before the final rename: the recorded target holds nothing of it.
HistoryEntry nothing_placed(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  HistoryEntry e = in_progress(kWorkProcessing, dir / "uno.mp3", dir / "Ana - Lluvia.mp3",
                               "in_place");
  e.work_detail = work_detail_text(original_identity(dir / "uno.mp3"));
  e.new_size = 1;
  e.new_sha256 = std::string(64, '0');
  return e;
}

HistoryEntry original_changed(const fs::path& dir) {
  place_fixture("songs/dos.mp3", dir / "uno.mp3");
  HistoryEntry e = nothing_placed(dir / "antes");
  e.original_path = (dir / "uno.mp3").string();
  return e;
}

HistoryEntry copy_undo_done(const fs::path& dir) {
  HistoryEntry e = copy_placed(dir);
  e.status = "ok";
  e.work_state = kWorkUndoing;
  e.work_detail.reset();
  fs::remove(e.new_path);
  return e;
}

HistoryEntry undo_not_started(const fs::path& dir) {
  HistoryEntry e = renamed_original_left(dir);
  fs::remove(dir / "uno.mp3");
  e.status = "ok";
  e.work_state = kWorkUndoing;
  e.work_detail.reset();
  return e;
}

// Killed after the backup came back, before the renamed file went.
HistoryEntry undo_restored(const fs::path& dir) {
  HistoryEntry e = renamed_original_left(dir);
  e.status = "ok";
  e.work_state = kWorkUndoing;
  e.work_detail.reset();
  return e;
}

const SettleCase kCases[] = {
    {"copy placed", copy_placed, "ok", nullptr,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Velmora/Ana - Lluvia.mp3"}},
    {"in place renamed, the original still there", renamed_original_left, "ok", nullptr,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Ana - Lluvia.mp3"}},
    {"nothing placed", nothing_placed, "failed", kInterruptedUnchanged,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Ana - Lluvia.mp3"}},
    {"the original changed meanwhile", original_changed, "failed", kInterruptedCheck,
     {{"uno.mp3", "songs/dos.mp3"}},
     {}},
    {"an undo of a copy that removed it", copy_undo_done, "undone", nullptr,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Velmora/Ana - Lluvia.mp3"}},
    {"an undo that had not begun", undo_not_started, "ok", nullptr,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Ana - Lluvia.mp3"}},
    {"an undo that restored the original", undo_restored, "undone", nullptr,
     {{"uno.mp3", "songs/uno.mp3"}},
     {"Ana - Lluvia.mp3"}},
};

TEST(HistoryAhead, ARestartSettlesADeadProcessesRowsByContent) {
  for (const SettleCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path dir = root.path() / "music";
    int64_t id = 0;
    {
      Window first = open_window(root.path() / kXdg);
      ASSERT_TRUE(first.state);
      id = insert(*first.state, c.left(dir));
    }
    Window next = open_window(root.path() / kXdg);
    ASSERT_TRUE(next.state);
    auto row = row_of(*next.state, id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->work_state);
    EXPECT_EQ(row->status, c.status);
    if (c.error) {
      EXPECT_TRUE(row->error && row->error->starts_with(c.error)) << row->error.value_or("null");
    } else if (row->status != "ok" || row->mode != "in_place" || row->backup_path) {
      EXPECT_FALSE(row->error) << *row->error;
    }
    if (row->status == "ok") {
      auto undone = undo_entry(*next.state, id);
      EXPECT_TRUE(undone) << (undone ? "" : undone.error());
    }
    for (const auto& [name, song] : c.files) {
      EXPECT_EQ(bytes_of(dir / name), bytes_of(fixture(song))) << name;
    }
    for (const char* name : c.gone) EXPECT_FALSE(fs::exists(dir / name)) << name;
    ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
  }
}

TEST(HistoryAhead, ASecondWindowNeverSettlesTheFirstsRows) {
  Harness h;
  const fs::path music = h.root() / "music";
  HistoryEntry left = nothing_placed(music);
  left.work_owner = h.state().process_lock.name();
  const int64_t live = insert(h.state(), left);
  // Rows in progress stay out of the list.
  for (const HistoryEntry& row : history_rows(h)) EXPECT_NE(row.id, live);
  {
    Window second = open_window(h.root() / kXdg);
    ASSERT_TRUE(second.state);
    auto row = row_of(*second.state, live);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->work_state, kWorkProcessing);
    EXPECT_EQ(row->work_owner, h.state().process_lock.name());
  }
  // Once the first window is gone, its rows are settled.
  left.work_owner = kDeadOwner;
  const int64_t dead = insert(h.state(), left);
  Window third = open_window(h.root() / kXdg);
  ASSERT_TRUE(third.state);
  EXPECT_EQ(row_of(*third.state, dead)->status, "failed");
  EXPECT_EQ(row_of(*third.state, live)->work_state, kWorkProcessing);
}

TEST(HistoryAhead, ASettlementThatCannotWriteLeavesTheRowsAndTheStartGoesOn) {
  TempDir root;
  const fs::path music = root.path() / "music";
  int64_t id = 0;
  {
    Window first = open_window(root.path() / kXdg);
    ASSERT_TRUE(first.state);
    id = insert(*first.state, nothing_placed(music));
  }
  auto other = open_database((root.path() / kXdg / "com.velmora.app" / "velmora.db").string());
  ASSERT_TRUE(other);
  ASSERT_TRUE(exec_sql(other->get(), "BEGIN IMMEDIATE"));
  {
    Window locked = open_window(root.path() / kXdg);
    ASSERT_TRUE(locked.state);
    EXPECT_EQ(row_of(*locked.state, id)->work_state, kWorkProcessing);
  }
  ASSERT_TRUE(exec_sql(other->get(), "ROLLBACK"));
  Window freed = open_window(root.path() / kXdg);
  ASSERT_TRUE(freed.state);
  auto row = row_of(*freed.state, id);
  EXPECT_FALSE(row->work_state);
  EXPECT_EQ(row->error, kInterruptedUnchanged);
  EXPECT_EQ(bytes_of(music / "uno.mp3"), bytes_of(fixture("songs/uno.mp3")));
}

// The undo did its file work, then found the database held by another program: the
// row stays marked, and the next start finishes it.
TEST(HistoryAhead, AnUndoWhoseLastWriteFailedIsSettledUndoneAtTheNextStart) {
  TempDir root;
  const fs::path music = root.path() / "music";
  place_fixture("songs/uno.mp3", music / "uno.mp3");
  {
    Window first = open_window(root.path() / kXdg);
    ASSERT_TRUE(first.state);
    auto other = open_database((first.state->data_dir / "velmora.db").string());
    Settings settings = in_place_settings(true);
    RunValues run{settings, std::string(32, 'f'), first.state->data_dir / "backups", false,
                  std::make_shared<RunPaths>()};
    ASSERT_TRUE(process_track(*first.app, ready_track("t", music / "uno.mp3"), run));
    ASSERT_TRUE(other);
    bool held = false;
    set_fs_step_hook_for_tests([&](const fs::path&) {
      if (!held) held = exec_sql(other->get(), "BEGIN IMMEDIATE").ok();
    });
    auto undone = undo_entry(*first.state, 1);
    set_fs_step_hook_for_tests({});
    ASSERT_TRUE(held);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error(), "database is locked");
    ASSERT_TRUE(exec_sql(other->get(), "ROLLBACK"));
    EXPECT_EQ(undo_entry(*first.state, 1).error(), "Ese cambio ya se está deshaciendo.");
    ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
  }
  EXPECT_EQ(bytes_of(music / "uno.mp3"), bytes_of(fixture("songs/uno.mp3")));
  Window next = open_window(root.path() / kXdg);
  ASSERT_TRUE(next.state);
  auto row = row_of(*next.state, 1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "undone");
  EXPECT_FALSE(row->work_state);
  EXPECT_FALSE(fs::exists(music / "Ana - Lluvia.mp3"));
}

}  // namespace
}  // namespace velmora

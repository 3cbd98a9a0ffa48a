// History rows written ahead of the file work, and their settlement at start-up: by
// what the files hold, only for a process that is gone, and never at the price of
// the start-up itself.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "commands_process/file_placement.h"
#include "commands_process/history_commands.h"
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
  e.artist = "Ana";
  e.title = "Lluvia";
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

// A temporary copy the dead process was writing beside its files.
const char* const kStaleTemp = ".velmora-tmp-0123456789abcdef0123456789abcdef.mp3";

struct SettleCase {
  const char* what = "";
  // Lays out the files in `dir` and answers the row the dead process left.
  std::function<HistoryEntry(const fs::path& dir)> left{};
  const char* status = "";
  const char* error = nullptr;  // exact; none: null
  // Or the paths the "revisa" text names, in its order.
  std::vector<const char*> named{};
  // After the settlement (and an undo of an ok row): each name and its fixture bytes,
  // the names that keep the bytes they had before the restart, and the names that must
  // be gone.
  std::vector<std::pair<const char*, const char*>> files{};
  std::vector<const char*> kept{};
  std::vector<const char*> gone{};
  // The library row the settlement writes (before the undo), by its file's name.
  const char* library = nullptr;
};

// The detail a track writes ahead: the original's identity and the library's values,
// and once the tagged copy has read the original, its digest.
WorkDetail detail_of(const fs::path& original, bool digest) {
  WorkDetail d = original_identity(original);
  if (digest) d.original_sha256 = stamp_file(original)->sha256;
  d.album = "Discos";
  d.genre = "Pop";
  d.year = "2001";
  d.duration_secs = 1.5;
  return d;
}

HistoryEntry copy_placed(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  place_fixture("songs/dos.mp3", dir / "Velmora" / "Ana - Lluvia.mp3");
  HistoryEntry e =
      in_progress(kWorkProcessing, dir / "uno.mp3", dir / "Velmora" / "Ana - Lluvia.mp3", "copy");
  e.work_detail = work_detail_text(detail_of(dir / "uno.mp3", true));
  record_placed(e);
  return e;
}

// Killed after the new name took the tagged file, before the original went.
HistoryEntry renamed_original_left(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  place_fixture("songs/uno.mp3", dir / "backups" / "uno.mp3");
  place_fixture("songs/dos.mp3", dir / "Ana - Lluvia.mp3");
  HistoryEntry e =
      in_progress(kWorkProcessing, dir / "uno.mp3", dir / "Ana - Lluvia.mp3", "in_place");
  e.work_detail = work_detail_text(detail_of(dir / "uno.mp3", true));
  e.backup_path = (dir / "backups" / "uno.mp3").string();
  record_placed(e);
  return e;
}

// The same kill, then the user retagged the original in place and kept its time stamp.
HistoryEntry renamed_original_edited(const fs::path& dir) {
  HistoryEntry e = renamed_original_left(dir);
  edit_keeping_size_and_time(dir / "uno.mp3");
  return e;
}

// The same kill, then the user edited the file the program had placed.
HistoryEntry renamed_new_file_edited(const fs::path& dir) {
  HistoryEntry e = renamed_original_left(dir);
  edit_keeping_size_and_time(dir / "Ana - Lluvia.mp3");
  return e;
}

HistoryEntry copy_edited(const fs::path& dir) {
  HistoryEntry e = copy_placed(dir);
  write_bytes(dir / "Velmora" / "Ana - Lluvia.mp3", "otra cosa");
  return e;
}

// Killed before the final rename: the recorded target holds nothing of it.
HistoryEntry nothing_placed(const fs::path& dir) {
  place_fixture("songs/uno.mp3", dir / "uno.mp3");
  HistoryEntry e =
      in_progress(kWorkProcessing, dir / "uno.mp3", dir / "Ana - Lluvia.mp3", "in_place");
  e.work_detail = work_detail_text(original_identity(dir / "uno.mp3"));
  e.new_size = 1;
  e.new_sha256 = std::string(64, '0');
  return e;
}

// Killed after the backup took its name, before the tagged copy was ready.
HistoryEntry backup_only(const fs::path& dir) {
  HistoryEntry e = nothing_placed(dir);
  e.new_size.reset();
  e.new_sha256.reset();
  e.backup_path = place_fixture("songs/uno.mp3", dir / "backups" / "uno.mp3").string();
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

// In place without backups, where RENAME_NOREPLACE is refused: the undo gives the old
// name back by a link and then removes the new one, and was killed in between.
HistoryEntry undo_linked_not_unlinked(const fs::path& dir) {
  place_fixture("songs/dos.mp3", dir / "Ana - Lluvia.mp3");
  HistoryEntry e = in_progress(kWorkUndoing, dir / "uno.mp3", dir / "Ana - Lluvia.mp3", "in_place");
  record_placed(e);
  fs::create_hard_link(dir / "Ana - Lluvia.mp3", dir / "uno.mp3");
  return e;
}

const SettleCase kCases[] = {
    {.what = "copy placed",
     .left = copy_placed,
     .status = "ok",
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Velmora/Ana - Lluvia.mp3"},
     .library = "Velmora/Ana - Lluvia.mp3"},
    {.what = "in place renamed, the original still there",
     .left = renamed_original_left,
     .status = "ok",
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Ana - Lluvia.mp3"},
     .library = "Ana - Lluvia.mp3"},
    {.what = "in place renamed, the original edited since at its size and time",
     .left = renamed_original_edited,
     .status = "failed",
     .named = {"uno.mp3", "Ana - Lluvia.mp3", "backups/uno.mp3"},
     .kept = {"uno.mp3", "Ana - Lluvia.mp3", "backups/uno.mp3"}},
    {.what = "in place renamed, the placed file edited since",
     .left = renamed_new_file_edited,
     .status = "failed",
     .named = {"uno.mp3", "Ana - Lluvia.mp3", "backups/uno.mp3"},
     .kept = {"uno.mp3", "Ana - Lluvia.mp3", "backups/uno.mp3"}},
    {.what = "copy placed, the copy edited since",
     .left = copy_edited,
     .status = "failed",
     .named = {"uno.mp3", "Velmora/Ana - Lluvia.mp3"},
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .kept = {"Velmora/Ana - Lluvia.mp3"}},
    {.what = "nothing placed",
     .left = nothing_placed,
     .status = "failed",
     .error = kInterruptedUnchanged,
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Ana - Lluvia.mp3"}},
    {.what = "only the backup made: it goes, as after a failure",
     .left = backup_only,
     .status = "failed",
     .error = kInterruptedUnchanged,
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Ana - Lluvia.mp3", "backups/uno.mp3"}},
    {.what = "the original changed meanwhile",
     .left = original_changed,
     .status = "failed",
     .named = {"uno.mp3"},
     .files = {{"uno.mp3", "songs/dos.mp3"}}},
    {.what = "an undo of a copy that removed it",
     .left = copy_undo_done,
     .status = "undone",
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Velmora/Ana - Lluvia.mp3"}},
    {.what = "an undo that had not begun",
     .left = undo_not_started,
     .status = "ok",
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Ana - Lluvia.mp3"}},
    {.what = "an undo that restored the original",
     .left = undo_restored,
     .status = "undone",
     .files = {{"uno.mp3", "songs/uno.mp3"}},
     .gone = {"Ana - Lluvia.mp3"}},
    {.what = "an undo killed between linking the old name and removing the new one",
     .left = undo_linked_not_unlinked,
     .status = "undone",
     .error = kNameOnlyNote,
     .files = {{"uno.mp3", "songs/dos.mp3"}},
     .gone = {"Ana - Lluvia.mp3"}},
};

std::string revisa_text(const fs::path& dir, const std::vector<const char*>& named) {
  std::string text = kInterruptedCheck;
  for (size_t i = 0; i < named.size(); ++i) text += (i ? ", " : "") + (dir / named[i]).string();
  return text;
}

void expect_library_row(AppState& state, const fs::path& file) {
  auto rows = get_library(state);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const LibraryEntry& e = rows->front();
  EXPECT_EQ(e.path, file.string());
  EXPECT_EQ(e.file_name, file.filename().string());
  EXPECT_EQ(e.artist, "Ana");
  EXPECT_EQ(e.title, "Lluvia");
  EXPECT_EQ(e.album, "Discos");
  EXPECT_EQ(e.genre, "Pop");
  EXPECT_EQ(e.year, "2001");
  EXPECT_EQ(e.duration_secs, 1.5);
  EXPECT_TRUE(e.exists);
}

TEST(HistoryAhead, ARestartSettlesADeadProcessesRowsByContent) {
  for (const SettleCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path dir = root.path() / "music";
    int64_t id = 0;
    std::map<std::string, std::string> before;
    {
      Window first = open_window(root.path() / kXdg);
      ASSERT_TRUE(first.state);
      id = insert(*first.state, c.left(dir));
      for (const char* name : c.kept) before[name] = sha256_hex(bytes_of(dir / name));
      for (const fs::path& folder : {dir, dir / "Velmora"}) {
        if (fs::is_directory(folder)) write_bytes(folder / kStaleTemp, "stale");
      }
    }
    Window next = open_window(root.path() / kXdg);
    ASSERT_TRUE(next.state);
    auto row = row_of(*next.state, id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->work_state);
    EXPECT_EQ(row->status, c.status);
    if (!c.named.empty()) {
      EXPECT_EQ(row->error, revisa_text(dir, c.named));
    } else if (c.error) {
      EXPECT_EQ(row->error, c.error);
    } else if (row->status != "ok" || row->mode != "in_place" || row->backup_path) {
      EXPECT_FALSE(row->error) << *row->error;
    }
    // The dead process's temporary copies are gone from the folders its row names.
    EXPECT_EQ(temp_files_under(dir), 0u);
    if (c.library) {
      expect_library_row(*next.state, dir / c.library);
    } else {
      EXPECT_TRUE(get_library(*next.state)->empty());
    }
    if (row->status == "ok") {
      auto undone = undo_entry(*next.state, id);
      EXPECT_TRUE(undone) << (undone ? "" : undone.error());
    }
    for (const auto& [name, song] : c.files) {
      EXPECT_EQ(sha256_hex(bytes_of(dir / name)), sha256_hex(bytes_of(fixture(song)))) << name;
    }
    for (const auto& [name, digest] : before) {
      EXPECT_EQ(sha256_hex(bytes_of(dir / name)), digest) << name;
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

// Another program takes the database's write lock while an undo does its file work.
struct LockDuringFileWork {
  Database other;
  bool held = false;

  explicit LockDuringFileWork(AppState& state)
      : other(std::move(open_database((state.data_dir / "velmora.db").string())).value()) {
    set_fs_step_hook_for_tests([this](const fs::path&) {
      if (!held) held = exec_sql(other.get(), "BEGIN IMMEDIATE").ok();
    });
  }
  void release() {
    if (held) {
      EXPECT_TRUE(exec_sql(other.get(), "ROLLBACK"));
    }
    held = false;
  }
  ~LockDuringFileWork() {
    set_fs_step_hook_for_tests({});
    set_undo_busy_hook_for_tests({});
    release();
  }
};

// A song processed in place with a backup under a new name, in the first window of
// `xdg`, and its row's id.
int64_t processed_in_place(Window& window, const fs::path& music) {
  place_fixture("songs/uno.mp3", music / "uno.mp3");
  Settings settings = in_place_settings(true);
  RunValues run{settings, std::string(32, 'f'), window.state->data_dir / "backups", false,
                std::make_shared<RunPaths>()};
  EXPECT_TRUE(process_track(*window.app, ready_track("t", music / "uno.mp3"), run));
  EXPECT_EQ(get_library(*window.state)->size(), 1u);
  return 1;
}

void expect_undone(AppState& state, int64_t id, const fs::path& music) {
  auto row = row_of(state, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "undone");
  EXPECT_FALSE(row->work_state);
  EXPECT_FALSE(row->work_owner);
  EXPECT_TRUE(get_library(state)->empty());
  EXPECT_EQ(bytes_of(music / "uno.mp3"), bytes_of(fixture("songs/uno.mp3")));
  EXPECT_FALSE(fs::exists(music / "Ana - Lluvia.mp3"));
}

// The lock is let go while the undo's last write waits on it: the undo is answered as
// done, as it is, and its row says so.
TEST(HistoryAhead, AnUndoWaitsOutALockHeldThroughItsFileWork) {
  TempDir root;
  const fs::path music = root.path() / "music";
  Window first = open_window(root.path() / kXdg);
  ASSERT_TRUE(first.state);
  const int64_t id = processed_in_place(first, music);
  LockDuringFileWork lock(*first.state);
  int waits = 0;
  set_undo_busy_hook_for_tests([&] {
    if (++waits == 2) lock.release();
  });
  auto undone = undo_entry(*first.state, id);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(undone->status, "undone");
  expect_undone(*first.state, id, music);
  ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
}

// The lock is still held when the undo gives up: the answer says the original is back,
// and the row, whose claim ended with the undo, reads true at the next look: a retry in
// the same window, or another window's start.
TEST(HistoryAhead, AnUndoThatCannotRecordItSaysTheOriginalIsBackAndLeavesNoClaim) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "a retry" : "another window's start");
    TempDir root;
    const fs::path music = root.path() / "music";
    Window first = open_window(root.path() / kXdg);
    ASSERT_TRUE(first.state);
    const int64_t id = processed_in_place(first, music);
    {
      LockDuringFileWork lock(*first.state);
      auto undone = undo_entry(*first.state, id);
      ASSERT_TRUE(lock.held);
      ASSERT_FALSE(undone);
      EXPECT_EQ(undone.error(),
                "Se restauró el original, pero no se pudo anotar en el historial: database is "
                "locked; se anotará al volver a abrir Velmora.");
      EXPECT_EQ(bytes_of(music / "uno.mp3"), bytes_of(fixture("songs/uno.mp3")));
    }
    if (retry) {
      auto again = undo_entry(*first.state, id);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(again->status, "undone");
      expect_undone(*first.state, id, music);
    } else {
      Window second = open_window(root.path() / kXdg);
      ASSERT_TRUE(second.state);
      expect_undone(*second.state, id, music);
      EXPECT_EQ(undo_entry(*first.state, id).error(),
                "Solo se pueden deshacer operaciones completadas");
    }
    ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
  }
}

}  // namespace
}  // namespace velmora

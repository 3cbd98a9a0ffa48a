// What an interruption can leave, step by step: backups and moved-aside files take
// their names only when complete, an occupant is on record before it moves, the
// placement without RENAME_NOREPLACE never puts an empty file at a name, and the
// sweeps take away what an earlier process left without touching work in progress.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "commands_process/file_placement.h"
#include "commands_process/history_work.h"
#include "commands_process/process_track.h"
#include "commands_process/temp_sweep.h"
#include "commands_process/undo.h"
#include "commands_session/tags/read_tags.h"
#include "process_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;

bool is_temp(const fs::path& p) {
  return p.filename().string().starts_with(kTempPrefix);
}

// Every step's path, in order, while `work` runs.
template <class Work>
std::vector<fs::path> steps_of(Work work) {
  std::mutex mutex;
  std::vector<fs::path> steps;
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    std::lock_guard<std::mutex> lock(mutex);
    steps.push_back(p);
  });
  work();
  set_fs_step_hook_for_tests({});
  return steps;
}

TEST(Interruption, ABackupIsWrittenUnderATemporaryName) {
  Harness h;
  const fs::path file = place_fixture("songs/uno.mp3", h.root() / "music" / "a.mp3");
  const fs::path batch = h.data_dir() / "backups" / std::string(32, 'b');
  const auto steps = steps_of([&] {
    EXPECT_TRUE(
        process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true))));
  });
  std::vector<fs::path> in_batch;
  for (const fs::path& p : steps) {
    if (p.parent_path() == batch) in_batch.push_back(p);
  }
  ASSERT_FALSE(in_batch.empty());
  EXPECT_TRUE(is_temp(in_batch.front())) << in_batch.front();
  EXPECT_EQ(bytes_of(batch / "a.mp3"), bytes_of(fixture("songs/uno.mp3")));
  EXPECT_EQ(temp_files_in(batch), 0u);
}

// The row knows the verified backup by its name before the backup takes it: a kill at
// any step never leaves a backup that no row leads to.
TEST(Interruption, ABackupIsOnRecordBeforeItTakesItsName) {
  Harness h;
  const fs::path file = place_fixture("songs/uno.mp3", h.root() / "music" / "a.mp3");
  const fs::path batch = h.data_dir() / "backups" / std::string(32, 'b');
  std::optional<HistoryEntry> seen;
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    // The complete backup, about to be renamed to its own name.
    if (seen || p.parent_path() != batch || !is_temp(p) || !fs::exists(p)) return;
    if (bytes_of(p) != bytes_of(fixture("songs/uno.mp3"))) return;
    auto db = h.state().task_db.lock();
    auto row = load_history_entry(db->get(), 1);
    seen = row && *row ? **row : HistoryEntry{};
  });
  const bool ok =
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true)));
  set_fs_step_hook_for_tests({});
  ASSERT_TRUE(ok);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->work_state, kWorkProcessing);
  EXPECT_EQ(seen->backup_path, (batch / "a.mp3").string());
  EXPECT_EQ(history_rows(h).at(0).backup_path, (batch / "a.mp3").string());
  EXPECT_EQ(bytes_of(batch / "a.mp3"), bytes_of(fixture("songs/uno.mp3")));
}

// The occupant's new place is in the history before the occupant moves.
TEST(Interruption, AMovedAsideOccupantIsOnRecordBeforeItMoves) {
  Harness h;
  const fs::path music = h.root() / "music";
  const fs::path file = place_fixture("songs/uno.mp3", music / "a.mp3");
  const fs::path occupant = place_fixture("songs/dos.mp3", music / "Ana - Lluvia.mp3");
  const fs::path aside =
      h.data_dir() / "backups" / std::string(32, 'b') / "reemplazados" / "Ana - Lluvia.mp3";
  std::optional<HistoryEntry> seen;
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    if (p == occupant && !seen && bytes_of(p) == bytes_of(fixture("songs/dos.mp3"))) {
      auto db = h.state().task_db.lock();
      auto row = load_history_entry(db->get(), 1);
      seen = row && *row ? **row : HistoryEntry{};
    }
  });
  const bool ok = process_track(h.app(), ready_track("t1", file),
                                run_values(h, in_place_settings(false), true));
  set_fs_step_hook_for_tests({});
  ASSERT_TRUE(ok);
  ASSERT_TRUE(seen);
  // Still in progress, and it knows where the occupant goes.
  EXPECT_EQ(seen->work_state, kWorkProcessing);
  EXPECT_EQ(read_work_detail(seen->work_detail).aside, aside.string());
  // In the end the one row is the track's own.
  auto rows = history_rows(h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "ok");
  EXPECT_EQ(rows[0].error, "El archivo que ya existía se apartó a " + aside.string());
  EXPECT_EQ(bytes_of(aside), bytes_of(fixture("songs/dos.mp3")));
}

// Without RENAME_NOREPLACE the finished file is linked to its name: no empty file ever
// stands at a name, and a taken name is still never replaced.
TEST(Interruption, PlacingWithoutRenameNoReplaceLeavesNoPlaceholder) {
  for (const bool backups : {false, true}) {
    Harness h;
    const fs::path music = h.root() / "music";
    const fs::path file = place_fixture("songs/uno.mp3", music / "a.mp3");
    write_bytes(music / "Ana - Lluvia.mp3", "occupant");
    bool empty_seen = false;
    force_link_placement_for_tests(true);
    set_fs_step_hook_for_tests([&](const fs::path&) {
      for (const fs::path& dir : {music, h.data_dir() / "backups" / std::string(32, 'b')}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
          if (!is_temp(e.path()) && e.is_regular_file() && e.file_size() == 0) empty_seen = true;
        }
      }
    });
    const bool ok = process_track(h.app(), ready_track("t1", file),
                                  run_values(h, in_place_settings(backups), false));
    set_fs_step_hook_for_tests({});
    force_link_placement_for_tests(false);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(empty_seen);
    EXPECT_EQ(bytes_of(music / "Ana - Lluvia.mp3"), "occupant");
    EXPECT_EQ(history_rows(h).at(0).new_name, "Ana - Lluvia (2).mp3");
    EXPECT_EQ(temp_files_in(music), 0u);
    if (backups) {
      ASSERT_TRUE(undo_entry(h.state(), history_rows(h).at(0).id));
      EXPECT_EQ(bytes_of(file), bytes_of(fixture("songs/uno.mp3")));
    }
  }
}

void stale(const fs::path& dir) {
  fs::create_directories(dir);
  write_bytes(dir / ".velmora-tmp-0123456789abcdef0123456789abcdef.mp3", "stale");
}

bool has_stale(const fs::path& dir) {
  return fs::exists(dir / ".velmora-tmp-0123456789abcdef0123456789abcdef.mp3");
}

TEST(Interruption, StartUpSweepsTheBackupRootAndTheOutputFolder) {
  TempDir out;
  Harness h([&](const fs::path& data) {
    for (const fs::path& dir : {data / "backups", data / "backups" / "b1",
                                data / "backups" / "b1" / "reemplazados", out.path()}) {
      stale(dir);
    }
    stale(data / "backups" / "b1" / "deeper");
    Settings s;
    s.output_dir = out.path().string();
    ASSERT_TRUE(store_settings(data, s));
  });
  ASSERT_EQ(h.setup_error(), "");
  const fs::path root = h.data_dir() / "backups";
  EXPECT_FALSE(has_stale(root));
  EXPECT_FALSE(has_stale(root / "b1"));
  EXPECT_FALSE(has_stale(root / "b1" / "reemplazados"));
  EXPECT_FALSE(has_stale(out.path()));
  EXPECT_TRUE(has_stale(root / "b1" / "deeper"));  // not a folder this program writes to
}

TEST(Interruption, AnUndoSweepsItsFolderAndTheBackupRoot) {
  Harness h;
  const fs::path music = h.root() / "music";
  const fs::path file = place_fixture("songs/uno.mp3", music / "a.mp3");
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true))));
  const fs::path batch = h.data_dir() / "backups" / std::string(32, 'b');
  stale(music);
  stale(batch);
  stale(batch / "reemplazados");
  ASSERT_TRUE(undo_entry(h.state(), history_rows(h).at(0).id));
  EXPECT_FALSE(has_stale(music));
  EXPECT_FALSE(has_stale(batch));
  EXPECT_FALSE(has_stale(batch / "reemplazados"));
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("songs/uno.mp3")));
}

// A sweep while a track is being placed leaves that track's temporary copy alone.
TEST(Interruption, ASweepNeverTakesWorkInProgress) {
  Harness h;
  const fs::path music = h.root() / "music";
  const fs::path file = place_fixture("songs/uno.mp3", music / "a.mp3");
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    if (is_temp(p)) sweep_temp_files({p.parent_path()});
  });
  const bool ok =
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true)));
  set_fs_step_hook_for_tests({});
  EXPECT_TRUE(ok) << history_rows(h).at(0).error.value_or("");
  EXPECT_EQ(read_tags((music / "Ana - Lluvia.mp3").string())->tags.title, "Lluvia");
}

}  // namespace
}  // namespace velmora

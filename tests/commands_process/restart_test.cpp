// A child process processes one song (uno.mp3 becomes "Ana - Lluvia.mp3"), for some
// cases undoes it, and is killed at a chosen file-system step; the user may then edit a
// file the kill left. The next start settles the row by what the files hold: each case
// checks the row, the library, every file by content and that no temporary copy is left
// in the music folder, and an undo of a row settled ok then brings the song back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string_view>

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

enum class KillAt {
  original_removal,  // the tagged file stands under its new name, the original is still there
  temp_placement,    // the tagged copy is complete under its temporary name
  undo_unlink,       // the undo linked the old name and had not yet removed the new one
};
enum class Edit { none, original, placed };
// What a file holds after the restart: the song as it was before processing, the
// tagged file the child placed, or that file or the original as the user edited it.
enum class Holds { song, tagged, edited };

struct KillCase {
  const char* name = "";
  OutputMode mode = OutputMode::in_place;
  bool backups = false;
  bool link_placement = false;  // as on a file system without RENAME_NOREPLACE
  KillAt kill_at = KillAt::original_removal;
  Edit edit = Edit::none;
  // The row after the restart; the "revisa" text names `named` (by their names in the
  // music folder, "backup" for the backup), in its order.
  const char* status = "";
  const char* error = nullptr;
  std::vector<const char*> named{};
  std::vector<std::pair<const char*, Holds>> files{};
  std::vector<const char*> gone{};
  const char* library = nullptr;  // the library row's file, or none
};

const KillCase kCases[] = {
    {.name = "the original retagged since at its size and time",
     .backups = true,
     .edit = Edit::original,
     .status = "failed",
     .named = {"uno.mp3", "Ana - Lluvia.mp3", "backup"},
     .files = {{"uno.mp3", Holds::edited},
               {"Ana - Lluvia.mp3", Holds::tagged},
               {"backup", Holds::song}}},
    {.name = "the placed file edited since",
     .backups = true,
     .edit = Edit::placed,
     .status = "failed",
     .named = {"uno.mp3", "Ana - Lluvia.mp3", "backup"},
     .files = {{"uno.mp3", Holds::song},
               {"Ana - Lluvia.mp3", Holds::edited},
               {"backup", Holds::song}}},
    {.name = "nothing edited: the work is finished",
     .backups = true,
     .status = "ok",
     .files = {{"Ana - Lluvia.mp3", Holds::tagged}, {"backup", Holds::song}},
     .gone = {"uno.mp3"},
     .library = "Ana - Lluvia.mp3"},
    {.name = "in place, the tagged copy not yet placed",
     .kill_at = KillAt::temp_placement,
     .status = "failed",
     .error = kInterruptedUnchanged,
     .files = {{"uno.mp3", Holds::song}},
     .gone = {"Ana - Lluvia.mp3"}},
    {.name = "copy mode, the tagged copy not yet placed",
     .mode = OutputMode::copy,
     .kill_at = KillAt::temp_placement,
     .status = "failed",
     .error = kInterruptedUnchanged,
     .files = {{"uno.mp3", Holds::song}},
     .gone = {"Velmora/Ana - Lluvia.mp3"}},
    {.name = "an undo by link killed before its unlink",
     .link_placement = true,
     .kill_at = KillAt::undo_unlink,
     .status = "undone",
     .error = kNameOnlyNote,
     .files = {{"uno.mp3", Holds::tagged}},
     .gone = {"Ana - Lluvia.mp3"}},
};

const KillCase* case_named(const char* name) {
  for (const KillCase& c : kCases) {
    if (name && std::string_view(name) == c.name) return &c;
  }
  return nullptr;
}

Settings settings_of(const KillCase& c) {
  Settings s = in_place_settings(c.backups);
  s.output_mode = c.mode;
  return s;
}

const char* const kBatch = "cccccccccccccccccccccccccccccccc";

fs::path backup_of(const fs::path& root) {
  return root / "xdg" / "com.velmora.app" / "backups" / kBatch / "uno.mp3";
}

bool is_temp_in(const fs::path& p, const fs::path& music) {
  return p.filename().string().starts_with(kTempPrefix) &&
         p.string().starts_with(music.string() + "/") && fs::exists(p);
}

// The child's work; the parent never runs it (no case in the environment).
TEST(RestartChild, ProcessAndUndoUntilKilled) {
  const char* root_text = std::getenv("VELMORA_RESTART_ROOT");
  const KillCase* c = case_named(std::getenv("VELMORA_RESTART_CASE"));
  if (!root_text || !c) GTEST_SKIP() << "run by Restart.SettlesWhatAKillLeftByContent";
  const fs::path root = root_text;
  const fs::path music = root / "music";
  Window started = open_window(root / "xdg");
  ASSERT_TRUE(started.state);
  const Settings settings = settings_of(*c);
  RunValues run{settings, kBatch, backup_root_of(settings, started.state->data_dir), false,
                std::make_shared<RunPaths>()};
  force_link_placement_for_tests(c->link_placement);
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    if (c->kill_at == KillAt::original_removal ? p == music / "uno.mp3"
        : c->kill_at == KillAt::temp_placement ? is_temp_in(p, music)
                                               : false) {
      ::raise(SIGKILL);
    }
  });
  process_track(*started.app, ready_track("t", music / "uno.mp3"), run);
  if (c->kill_at == KillAt::undo_unlink) {
    // The link gives the old name back, then the new name goes: both are steps on it.
    int seen = 0;
    set_fs_step_hook_for_tests([&](const fs::path& p) {
      if (p == music / "Ana - Lluvia.mp3" && ++seen == 2) ::raise(SIGKILL);
    });
    (void)undo_entry(*started.state, 1);
  }
  set_fs_step_hook_for_tests({});
}

int run_child(const fs::path& root, const KillCase& c) {
  return run_child_test(
      "RestartChild.ProcessAndUndoUntilKilled",
      {{"VELMORA_RESTART_ROOT", root.string()}, {"VELMORA_RESTART_CASE", c.name}});
}

fs::path in_music(const fs::path& root, const char* name) {
  return std::string_view(name) == "backup" ? backup_of(root) : root / "music" / name;
}

// One case: a failed assertion ends only this case.
void kill_edit_and_restart(const KillCase& c) {
  TempDir root;
  const fs::path music = root.path() / "music";
  const fs::path placed = c.mode == OutputMode::copy ? music / "Velmora" / "Ana - Lluvia.mp3"
                                                     : music / "Ana - Lluvia.mp3";
  const std::string song = bytes_of(place_fixture("songs/uno.mp3", music / "uno.mp3"));
  const int status = run_child(root.path(), c);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
  // What the kill left, as each case means it.
  if (c.kill_at == KillAt::temp_placement) {
    ASSERT_GT(temp_files_under(music), 0u);
  } else {
    ASSERT_TRUE(fs::exists(music / "uno.mp3") && fs::exists(placed));
    ASSERT_EQ(fs::equivalent(music / "uno.mp3", placed), c.kill_at == KillAt::undo_unlink);
  }
  const std::string tagged = fs::exists(placed) ? bytes_of(placed) : std::string();
  std::string edited;
  if (c.edit != Edit::none) {
    const fs::path file = c.edit == Edit::original ? music / "uno.mp3" : placed;
    edit_keeping_size_and_time(file);
    edited = bytes_of(file);
  }

  Window next = open_window(root.path() / "xdg");
  ASSERT_TRUE(next.state);
  std::optional<HistoryEntry> row;
  {
    auto db = next.state->task_db.lock();
    auto loaded = load_history_entry(db->get(), 1);
    ASSERT_TRUE(loaded && *loaded);
    row = **loaded;
  }
  EXPECT_FALSE(row->work_state);
  EXPECT_EQ(row->status, c.status);
  if (!c.named.empty()) {
    std::string text = kInterruptedCheck;
    for (size_t i = 0; i < c.named.size(); ++i) {
      text += (i ? ", " : "") + in_music(root.path(), c.named[i]).string();
    }
    EXPECT_EQ(row->error, text);
  } else if (c.error) {
    EXPECT_EQ(row->error, std::string(c.error));
  } else {
    EXPECT_FALSE(row->error);
  }
  for (const auto& [name, holds] : c.files) {
    const std::string& want = holds == Holds::song     ? song
                              : holds == Holds::tagged ? tagged
                                                       : edited;
    EXPECT_FALSE(want.empty()) << name;
    EXPECT_TRUE(bytes_of(in_music(root.path(), name)) == want) << name;
  }
  for (const char* name : c.gone) EXPECT_FALSE(fs::exists(music / name)) << name;
  EXPECT_EQ(temp_files_under(music), 0u);

  auto library = get_library(*next.state);
  ASSERT_TRUE(library);
  if (c.library) {
    ASSERT_EQ(library->size(), 1u);
    EXPECT_EQ(library->front().path, (music / c.library).string());
    EXPECT_EQ(library->front().title, "Lluvia");
    EXPECT_EQ(library->front().album, "Discos");
    EXPECT_EQ(library->front().duration_secs, 1.0);
  } else {
    EXPECT_TRUE(library->empty());
  }
  if (row->status == "ok") {
    auto undone = undo_entry(*next.state, 1);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_TRUE(bytes_of(music / "uno.mp3") == song);
    EXPECT_FALSE(fs::exists(placed));
  }
  ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
}

TEST(Restart, SettlesWhatAKillLeftByContent) {
  for (const KillCase& c : kCases) {
    SCOPED_TRACE(c.name);
    kill_edit_and_restart(c);
  }
}

}  // namespace
}  // namespace velmora

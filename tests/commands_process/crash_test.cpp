// A child process processes three songs (one over an occupant, with overwrite) and
// undoes two of them, and is killed at its N-th file-system step, for a handful of N
// spread over the whole run. After each kill every song still exists where the user
// can find it, a restart sweeps every temporary file that was left and settles every
// history row the child left in progress, and undoing every ok row then brings each
// song back to its own name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "commands_process/file_placement.h"
#include "commands_process/process_job.h"
#include "commands_process/process_track.h"
#include "commands_process/undo.h"
#include "song_check.h"
#include "state/runtime.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct CrashMode {
  const char* name;
  OutputMode output;
  bool backups;
  bool link_placement;  // as on a file system without RENAME_NOREPLACE
};

constexpr CrashMode kModes[] = {
    {"in_place_backup", OutputMode::in_place, true, false},
    {"in_place", OutputMode::in_place, false, false},
    {"copy", OutputMode::copy, false, false},
    {"in_place_backup_link", OutputMode::in_place, true, true},
};

const CrashMode& mode_named(const std::string& name) {
  for (const CrashMode& m : kModes) {
    if (name == m.name) return m;
  }
  return kModes[0];
}

Settings crash_settings(const CrashMode& mode, const fs::path& root) {
  Settings s;
  s.output_mode = mode.output;
  s.backup_originals = mode.backups;
  if (mode.output == OutputMode::copy) s.output_dir = (root / "out").string();
  return s;
}

// The music folder as the child finds it: three songs and a file in the way of one.
void lay_out(const fs::path& root, const CrashMode& mode) {
  const fs::path music = root / "music";
  place_fixture("songs/uno.mp3", music / "uno.mp3");
  place_fixture("songs/dos.mp3", music / "dos.mp3");
  place_fixture("songs/tres.mp3", music / "tres.mp3");
  const fs::path out = mode.output == OutputMode::copy ? root / "out" : music;
  fs::create_directories(out);
  place_fixture("songs/tres.mp3", out / "Ana - Lluvia.mp3");
}

Window start_app(const fs::path& root) {
  return open_window(root / "xdg");
}

Track proposed(const std::string& id, const fs::path& path, const char* artist, const char* title) {
  Track t = ready_track(id, path);
  t.info.proposed.artist = artist;
  t.info.proposed.title = title;
  return t;
}

// The child's work; the parent never runs it (no root in the environment).
TEST(CrashChild, ProcessAndUndo) {
  const char* root_text = std::getenv("VELMORA_CRASH_ROOT");
  if (!root_text) GTEST_SKIP() << "run by Crash.KilledAtAnyStep";
  const fs::path root = root_text;
  const CrashMode& mode = mode_named(std::getenv("VELMORA_CRASH_MODE"));
  const int kill_at = std::atoi(std::getenv("VELMORA_CRASH_AT"));
  Window started = start_app(root);
  ASSERT_TRUE(started.state);
  const fs::path music = root / "music";
  const std::vector<Track> tracks = {
      proposed("t1", music / "uno.mp3", "Ana", "Lluvia"),
      proposed("t2", music / "dos.mp3", "Beto", "Sol"),
      proposed("t3", music / "tres.mp3", "Carla", "Luna"),
  };
  RunValues run{crash_settings(mode, root), std::string(32, 'c'),
                backup_root_of(crash_settings(mode, root), started.state->data_dir), true,
                std::make_shared<RunPaths>()};
  hold_paths(*run.paths, {music / "uno.mp3", music / "dos.mp3", music / "tres.mp3"});

  std::atomic<int> steps{0};
  force_link_placement_for_tests(mode.link_placement);
  set_fs_step_hook_for_tests([&](const fs::path&) {
    if (++steps == kill_at) ::raise(SIGKILL);
  });
  for (const Track& t : tracks) process_track(*started.app, t, run);
  for (int64_t id : {1, 2}) (void)undo_entry(*started.state, id);
  set_fs_step_hook_for_tests({});
  std::ofstream(root / "steps") << steps.load();
}

// Runs the child to its end (kill_at 0) or to its kill; answers how it ended.
int run_child(const fs::path& root, const CrashMode& mode, int kill_at) {
  return run_child_test("CrashChild.ProcessAndUndo",
                        {{"VELMORA_CRASH_ROOT", root.string()},
                         {"VELMORA_CRASH_MODE", mode.name},
                         {"VELMORA_CRASH_AT", std::to_string(kill_at)}});
}

std::map<std::string, int> songs_left(const fs::path& root) {
  std::map<std::string, int> songs = songs_in(root / "music", true);
  for (const fs::path& dir : {root / "out", root / "xdg"}) {
    for (const auto& [song, n] : songs_in(dir, true)) songs[song] += n;
  }
  return songs;
}

size_t empty_files_under(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    n += e.is_regular_file() && e.file_size() == 0;
  }
  return n;
}

// A run in the music folder (its track is skipped): what the sweeps before a run leave
// after those of the start.
void run_a_sweep(Window& started, const fs::path& root, const CrashMode& mode) {
  *started.state->settings.lock() = crash_settings(mode, root);
  Track skipped = ready_track("s", root / "music" / "uno.mp3");
  skipped.info.confidence = Confidence::none;
  started.state->tracks.lock()->push_back(skipped);
  ASSERT_TRUE(process_tracks(*started.app, *started.state, {"s"}, false));
  ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
}

// The ids of the rows in progress, read as another program would.
std::vector<int64_t> rows_in_progress(const fs::path& root) {
  std::vector<int64_t> ids;
  auto db = open_database((root / "xdg" / "com.velmora.app" / "velmora.db").string());
  if (!db) return ids;
  auto stmt = Statement::prepare(db->get(), "SELECT id FROM history WHERE work_state IS NOT NULL");
  if (!stmt) return ids;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) return ids;
    ids.push_back(stmt->integer(0));
  }
}

struct Tally {
  int kills = 0, ok = 0, failed = 0, undone = 0, temps_left = 0;
};

// Each row the restart settled ok has the library row its run would have written.
void expect_library_rows(AppState& state, const std::vector<int64_t>& were_in_progress) {
  auto rows = get_history(state);
  auto library = get_library(state);
  ASSERT_TRUE(rows && library);
  for (const HistoryEntry& row : *rows) {
    if (row.status != "ok" || std::find(were_in_progress.begin(), were_in_progress.end(), row.id) ==
                                  were_in_progress.end()) {
      continue;
    }
    auto entry = std::find_if(library->begin(), library->end(),
                              [&](const LibraryEntry& e) { return e.path == row.new_path; });
    ASSERT_NE(entry, library->end()) << row.new_path << " has no library row";
    EXPECT_EQ(entry->title, row.title);
    EXPECT_EQ(entry->album, "Discos");
    EXPECT_EQ(entry->duration_secs, 1.0);
  }
}

// After the restart: no row is left in progress, and every ok row is undone by
// content, newest first; each song then stands at its own name again, as it was
// (in place without backups the tags stay, the audio is the song's), and nothing
// processed is left in the output folder.
void undo_everything(AppState& state, const fs::path& root, const CrashMode& mode,
                     const std::vector<int64_t>& were_in_progress, Tally& tally) {
  EXPECT_TRUE(rows_in_progress(root).empty()) << "a row is still in progress";
  auto rows = get_history(state);
  ASSERT_TRUE(rows);
  for (const HistoryEntry& row : *rows) {
    if (std::find(were_in_progress.begin(), were_in_progress.end(), row.id) !=
        were_in_progress.end()) {
      ++(row.status == "ok" ? tally.ok : row.status == "undone" ? tally.undone : tally.failed);
    }
  }
  for (const HistoryEntry& row : *rows) {  // newest first
    if (row.status != "ok") continue;
    auto undone = undo_entry(state, row.id);
    EXPECT_TRUE(undone) << row.id << ": " << (undone ? "" : undone.error());
  }
  const fs::path music = root / "music";
  for (const char* name : {"uno.mp3", "dos.mp3", "tres.mp3"}) {
    const std::string song = std::string("songs/") + name;
    if (mode.output == OutputMode::in_place && !mode.backups) {
      EXPECT_EQ(audio_digest(music / name), audio_digest(fixture(song))) << name;
    } else {
      EXPECT_EQ(bytes_of(music / name), bytes_of(fixture(song))) << name;
    }
  }
  // Only the occupant may stand beside them, back at its name or never moved.
  const fs::path out = mode.output == OutputMode::copy ? root / "out" : music;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (out == music && (name == "uno.mp3" || name == "dos.mp3" || name == "tres.mp3")) continue;
    EXPECT_EQ(bytes_of(e.path()), bytes_of(fixture("songs/tres.mp3"))) << name << " left";
  }
}

TEST(Crash, KilledAtAnyStepNothingIsLostAndARestartSweeps) {
  const std::set<std::string> songs = {audio_digest(fixture("songs/uno.mp3")),
                                       audio_digest(fixture("songs/dos.mp3")),
                                       audio_digest(fixture("songs/tres.mp3"))};
  Tally tally;
  for (const CrashMode& mode : kModes) {
    int total = 0;
    {
      TempDir dry;
      lay_out(dry.path(), mode);
      const int status = run_child(dry.path(), mode, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode.name;
      std::ifstream(dry.path() / "steps") >> total;
    }
    ASSERT_GT(total, 5) << mode.name;
    constexpr int kKills = 5;
    for (int k = 0; k < kKills; ++k) {
      const int kill_at = 1 + k * (total - 1) / (kKills - 1);
      SCOPED_TRACE(std::string(mode.name) + ", killed at step " + std::to_string(kill_at) + " of " +
                   std::to_string(total));
      TempDir root;
      lay_out(root.path(), mode);
      const int status = run_child(root.path(), mode, kill_at);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      std::map<std::string, int> left = songs_left(root.path());
      for (const std::string& song : songs) EXPECT_GT(left[song], 0) << "a song was lost";
      const std::vector<int64_t> in_progress = rows_in_progress(root.path());
      tally.temps_left +=
          temp_files_under(root.path() / "music") + temp_files_under(root.path() / "out");
      // The start alone leaves no temporary copy where the user keeps music.
      Window restarted = start_app(root.path());
      ASSERT_TRUE(restarted.state);
      EXPECT_EQ(temp_files_under(root.path() / "music"), 0u);
      EXPECT_EQ(temp_files_under(root.path() / "out"), 0u);
      expect_library_rows(*restarted.state, in_progress);
      run_a_sweep(restarted, root.path(), mode);
      EXPECT_EQ(temp_files_under(root.path()), 0u);
      EXPECT_EQ(empty_files_under(root.path() / "music"), 0u);
      left = songs_left(root.path());
      for (const std::string& song : songs) EXPECT_GT(left[song], 0) << "swept away";
      ++tally.kills;
      undo_everything(*restarted.state, root.path(), mode, in_progress, tally);
    }
  }
  std::printf(
      "crash: %d kill points (temporary copies left in music folders: %d); rows settled ok %d, "
      "failed %d, undone %d\n",
      tally.kills, tally.temps_left, tally.ok, tally.failed, tally.undone);
}

}  // namespace
}  // namespace velmora

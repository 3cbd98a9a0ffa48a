// The sweeps take away only what nobody works on: a temporary copy another process is
// writing holds its lock and stays, and a user's file that merely looks like one stays
// whatever its kind.

#include "commands_process/temp_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "commands_process/file_placement.h"
#include "commands_process/process_job.h"
#include "commands_process/undo.h"
#include "song_check.h"
#include "state/runtime.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

std::string temp_name(char digit, const std::string& tail = ".mp3") {
  return kTempPrefix + std::string(32, digit) + tail;
}

enum class Kind { file, folder, link };

struct LookAlike {
  const char* shows;
  std::string name;
  Kind kind;
};

const LookAlike kLookAlikes[] = {
    {"31 hex digits", kTempPrefix + std::string(31, '1') + ".mp3", Kind::file},
    {"33 hex digits", kTempPrefix + std::string(33, '2') + ".mp3", Kind::file},
    {"upper-case hex digits", temp_name('A'), Kind::file},
    {"a suffix after the extension", temp_name('4', ".mp3.bak"), Kind::file},
    {"no extension", temp_name('5', ""), Kind::file},
    {"a folder", temp_name('6'), Kind::folder},
    {"a link to the user's file", temp_name('7'), Kind::link},
};

const std::string kStale = temp_name('c');

void lay_look_alikes(const fs::path& dir) {
  fs::create_directories(dir);
  write_bytes(dir / "linked.mp3", "linked");
  for (const LookAlike& l : kLookAlikes) {
    if (l.kind == Kind::file) write_bytes(dir / l.name, "mine: " + l.name);
    if (l.kind == Kind::folder) {
      fs::create_directory(dir / l.name);
      write_bytes(dir / l.name / "inside.mp3", "inside");
    }
    if (l.kind == Kind::link) fs::create_symlink(dir / "linked.mp3", dir / l.name);
  }
}

void expect_look_alikes(const fs::path& dir, const char* after) {
  SCOPED_TRACE(std::string(after) + " in " + dir.string());
  EXPECT_EQ(bytes_of(dir / "linked.mp3"), "linked");
  for (const LookAlike& l : kLookAlikes) {
    switch (l.kind) {
      case Kind::file:
        EXPECT_EQ(bytes_of(dir / l.name), "mine: " + l.name) << l.shows;
        break;
      case Kind::folder:
        EXPECT_EQ(bytes_of(dir / l.name / "inside.mp3"), "inside") << l.shows;
        break;
      case Kind::link:
        EXPECT_TRUE(fs::is_symlink(dir / l.name)) << l.shows;
        EXPECT_EQ(bytes_of(dir / l.name), "linked") << l.shows;
        break;
    }
  }
}

// Every sweep there is: at start-up, before a run, before an undo. A genuine leftover
// laid before each shows that the sweep did cover the folder.
TEST(TempSweep, AUsersFileNamedLikeATemporaryOneSurvivesEverySweep) {
  TempDir out;
  std::vector<fs::path> backup_folders;
  Harness h([&](const fs::path& data) {
    backup_folders = {data / "backups", data / "backups" / "b1",
                      data / "backups" / "b1" / "reemplazados"};
    Settings s;
    s.output_dir = out.path().string();
    ASSERT_TRUE(store_settings(data, s));
    for (const fs::path& dir : backup_folders) {
      lay_look_alikes(dir);
      write_bytes(dir / kStale, "stale");
    }
    lay_look_alikes(out.path());
    write_bytes(out.path() / kStale, "stale");
  });
  ASSERT_EQ(h.setup_error(), "");
  std::vector<fs::path> all = backup_folders;
  all.push_back(out.path());
  for (const fs::path& dir : all) {
    expect_look_alikes(dir, "start-up");
    EXPECT_FALSE(fs::exists(dir / kStale)) << dir;
  }

  const fs::path music = h.root() / "music";
  lay_look_alikes(music);
  all.push_back(music);
  Track skipped = ready_track("s", place_fixture("songs/uno.mp3", music / "uno.mp3"));
  skipped.info.confidence = Confidence::none;
  h.add_track(skipped);
  h.add_track(ready_track("t", place_fixture("songs/dos.mp3", music / "dos.mp3")));
  for (const char* id : {"s", "t"}) {
    for (const fs::path& dir : all) write_bytes(dir / kStale, "stale");
    ASSERT_TRUE(h.call("process_tracks", {{"ids", {id}}, {"allowOverwrite", false}}).reply.ok);
    for (const fs::path& dir : all) {
      expect_look_alikes(dir, "a run");
      EXPECT_FALSE(fs::exists(dir / kStale)) << dir;
    }
    ASSERT_TRUE(h.wait_for_events("process-done", id[0] == 's' ? 1 : 2));
  }

  ASSERT_EQ(history_rows(h).size(), 1u);
  std::vector<fs::path> undo_folders = backup_folders;  // the output folder is not an undo's
  undo_folders.push_back(music);
  for (const fs::path& dir : undo_folders) write_bytes(dir / kStale, "stale");
  ASSERT_TRUE(h.call("undo_entry", {{"entryId", history_rows(h).at(0).id}}).reply.ok);
  for (const fs::path& dir : undo_folders) {
    expect_look_alikes(dir, "an undo");
    EXPECT_FALSE(fs::exists(dir / kStale)) << dir;
  }
  expect_look_alikes(out.path(), "an undo");
  EXPECT_EQ(bytes_of(music / "dos.mp3"), bytes_of(fixture("songs/dos.mp3")));
}

// Held, a copy survives every sweep, however the tag writer opens and closes the file
// meanwhile; dropped, the next sweep takes it.
TEST(TempSweep, TakesACopyOnlyOnceItIsLetGo) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named at once" : "unnamed first");
    force_named_temps_for_tests(named);
    TempDir dir;
    write_bytes(dir.path() / "song.mp3", "song");
    fs::path path;
    {
      auto copy = temp_copy_writable(dir.path() / "song.mp3", dir.path(), "mp3", false);
      ASSERT_TRUE(copy) << copy.error();
      path = copy->path();
      const int other = ::open(path.c_str(), O_RDWR);
      ASSERT_GE(other, 0);
      ::close(other);
      sweep_temp_files({dir.path()});
      EXPECT_EQ(bytes_of(path), "song");
    }
    sweep_temp_files({dir.path()});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(bytes_of(dir.path() / "song.mp3"), "song");
  }
  force_named_temps_for_tests(false);
}

// The second process, started by the test below on the first one's data folder: round
// after round it starts up and runs a track of the first one's music folder (skipped, so
// only its sweeps touch files), and reports each finished round on descriptor 3. It
// ends when nobody listens any more.
TEST(SecondProcess, StartsAndSweepsRoundAfterRound) {
  const char* root_text = std::getenv("VELMORA_SECOND_ROOT");
  if (!root_text) GTEST_SKIP() << "run by TempSweep.ASecondProcessNeverFailsTheFirstsTracks";
  const fs::path root = root_text;
  ::signal(SIGPIPE, SIG_IGN);
  setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  Track skipped = ready_track("s", root / "music" / "a0.mp3");
  skipped.info.confidence = Confidence::none;
  for (;;) {
    Shell shell;
    shell.emit = [](const std::string&, const std::string&) {};
    App app(std::move(shell));
    ASSERT_TRUE(setup_app(app));
    app_state(app)->tracks.lock()->push_back(skipped);
    ASSERT_TRUE(process_tracks(app, *app_state(app), {"s"}, false));
    ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
    if (::write(3, "r", 1) != 1) break;
  }
}

class SecondProcess {
 public:
  explicit SecondProcess(const fs::path& root) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    setenv("VELMORA_SECOND_ROOT", root.c_str(), 1);
    pid_ = start_this_program("SecondProcess.StartsAndSweepsRoundAfterRound", fds[1]);
    unsetenv("VELMORA_SECOND_ROOT");
    ::close(fds[1]);
    rounds_ = fds[0];
  }

  ~SecondProcess() { (void)finish(); }

  // Waits until it has finished two more rounds: one of them ran whole from now on.
  // False once it has ended.
  bool two_more_rounds() {
    std::lock_guard<std::mutex> lock(mutex_);
    char buffer[256];
    int pending = 0;
    ::ioctl(rounds_, FIONREAD, &pending);
    while (pending > 0) {
      const ssize_t n = ::read(rounds_, buffer, std::min<size_t>(sizeof buffer, pending));
      if (n <= 0) return false;
      pending -= static_cast<int>(n);
    }
    for (int round = 0; round < 2; ++round) {
      if (::read(rounds_, buffer, 1) != 1) return false;
      ++rounds_seen_;
    }
    return true;
  }

  int rounds_seen() const { return rounds_seen_; }

  // Stops listening and answers whether it ended of its own accord.
  bool finish() {
    if (rounds_ >= 0) ::close(rounds_);
    rounds_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int rounds_ = -1;
  int rounds_seen_ = 0;
  std::mutex mutex_;
};

// Whenever a temporary copy of this process stands in a folder, the second process
// starts up and sweeps there at least once, in place with backups and in copy mode.
void process_beside_a_second_process() {
  TempDir out;
  Settings copy;
  copy.output_dir = out.path().string();
  Harness h([&](const fs::path& data) { ASSERT_TRUE(store_settings(data, copy)); });
  const fs::path music = h.root() / "music";
  const char* songs[] = {"songs/uno.mp3", "songs/dos.mp3", "songs/tres.mp3"};
  for (int i = 0; i < 6; ++i) {
    Track t = ready_track("t" + std::to_string(i),
                          place_fixture(songs[i % 3], music / ("a" + std::to_string(i) + ".mp3")));
    t.info.proposed.title = "Tema " + std::to_string(i);
    h.add_track(t);
  }
  SecondProcess second(h.root());
  ASSERT_TRUE(second.two_more_rounds()) << "the second process did not start";
  std::atomic<bool> second_alive{true};
  struct HookOff {
    ~HookOff() { set_fs_step_hook_for_tests({}); }
  } hook_off;  // also when an assertion ends the run early
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    if (is_temp_file_name(p.filename().string()) && name_taken(p) && !second.two_more_rounds()) {
      second_alive.store(false);
    }
  });
  const std::pair<Settings, std::vector<std::string>> runs[] = {
      {copy, {"t0", "t1", "t2"}}, {in_place_settings(true), {"t3", "t4", "t5"}}};
  for (size_t r = 0; r < 2; ++r) {
    *h.state().settings.lock() = runs[r].first;
    ASSERT_TRUE(
        h.call("process_tracks", {{"ids", runs[r].second}, {"allowOverwrite", false}}).reply.ok);
    ASSERT_TRUE(h.wait_for_events("process-done", r + 1, std::chrono::seconds(120)));
    EXPECT_EQ(json::parse(h.events_named("process-done").back().payload)["ok"], 3);
  }
  set_fs_step_hook_for_tests({});
  EXPECT_TRUE(second_alive);
  EXPECT_GE(second.rounds_seen(), 2 * 9);
  EXPECT_TRUE(second.finish()) << "the second process failed";

  const auto rows = history_rows(h);
  ASSERT_EQ(rows.size(), 6u);
  for (const HistoryEntry& row : rows) {
    SCOPED_TRACE(row.original_path);
    EXPECT_EQ(row.status, "ok") << row.error.value_or("");
    const int i = fs::path(row.original_path).stem().string().back() - '0';
    const fs::path song = fixture(songs[i % 3]);
    EXPECT_EQ(audio_digest(row.new_path), audio_digest(song));
    if (row.mode == "copy") {
      EXPECT_EQ(bytes_of(row.original_path), bytes_of(song));
    } else {
      ASSERT_TRUE(row.backup_path);
      EXPECT_EQ(bytes_of(*row.backup_path), bytes_of(song));
      ASSERT_TRUE(h.call("undo_entry", {{"entryId", row.id}}).reply.ok);
      EXPECT_EQ(bytes_of(row.original_path), bytes_of(song));
    }
  }
  EXPECT_EQ(temp_files_under(h.root()), 0u);
  EXPECT_EQ(temp_files_under(out.path()), 0u);
}

TEST(TempSweep, ASecondProcessNeverFailsTheFirstsTracks) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "copies named at once" : "copies unnamed first");
    force_named_temps_for_tests(named);
    process_beside_a_second_process();
  }
  force_named_temps_for_tests(false);
}

}  // namespace
}  // namespace velmora

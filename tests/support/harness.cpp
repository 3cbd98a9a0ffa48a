/*
 * Runs the application for tests on a temporary data folder, with a shell whose callbacks only
 * record what they are given. The constructor sets the environment, lets the test place files,
 * then runs the setup. Commands go through the real dispatcher, and the calling thread blocks
 * until the reply arrives from whichever thread makes it. Recorded events and paths share one
 * mutex, and their getters return copies.
 */
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "app/dispatcher.h"
#include "fake_http.h"
#include "state/runtime.h"

namespace velmora::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the folder it made.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing a filesystem
  // error out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Harness::Harness(std::function<void(const fs::path&)> before_setup) {
  const fs::path xdg = temp_.path() / "xdg";
  // This must come before setup_app. The variable belongs to the whole process and stays set after
  // the harness is gone.
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  if (before_setup) {
    fs::create_directories(data_dir());
    before_setup(data_dir());
  }
  Shell shell;
  shell.emit = [this](const std::string& name, const std::string& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, payload, std::this_thread::get_id(), held_state_locks()});
    changed_.notify_all();
  };
  shell.allow_file = [this](const std::string& path) -> Result<void> {
    std::lock_guard<std::mutex> lock(mutex_);
    admitted_.push_back(path);
    return {};
  };
  shell.reveal = [this](const std::string& path) -> Result<void> {
    std::lock_guard<std::mutex> lock(mutex_);
    revealed_.push_back(path);
    return {};
  };
  app_ = std::make_unique<App>(std::move(shell));
  if (auto r = setup_app(*app_); !r) {
    // A failed setup does not throw: the test finds the reason in setup_error(), and the service
    // addresses below are not set.
    setup_error_ = r.error();
    return;
  }
  // No test may reach the internet: every service starts at a closed loopback port
  // until the test points it at its own fake server.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port());
  state().urls = ServiceUrls{nowhere, nowhere, nowhere};
}

// The wait runs before any member is destroyed, since the shell callbacks reach the mutex and the
// lists through this.
Harness::~Harness() {
  // Background work may still be finishing after the event a test waited for.
  wait_for_idle_tasks(std::chrono::seconds(60));
}

fs::path Harness::data_dir() const {
  return temp_.path() / "xdg" / "com.velmora.app";
}

Answer Harness::call(const std::string& name, nlohmann::json args) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
    bool returned = false;
  };
  // Shared with the reply callback, so a reply that comes after this call has timed out and thrown
  // still has a slot to write to.
  auto slot = std::make_shared<Slot>();
  Request request{
      name, std::move(args), [slot](Reply reply) {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->answer = Answer{std::move(reply), std::this_thread::get_id(), !slot->returned};
        slot->done.notify_all();
      }};
  const bool handled = dispatch_command(*app_, std::move(request));
  // Locked only after the dispatcher returns: a command that replies on this thread takes the same
  // mutex inside dispatch_command and would otherwise deadlock.
  std::unique_lock<std::mutex> lock(slot->mutex);
  slot->returned = true;
  if (!handled)
    return Answer{{false, command_not_found_text(name)}, std::this_thread::get_id(), true, false};
  // A safety net against a hang, not a timing assertion.
  if (!slot->done.wait_for(lock, std::chrono::seconds(60),
                           [&] { return slot->answer.has_value(); })) {
    throw std::runtime_error("no answer to " + name);
  }
  return *slot->answer;
}

std::vector<RecordedEvent> Harness::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> Harness::events_named(const std::string& name) {
  std::vector<RecordedEvent> out;
  // Filters a copy, so emitting threads are not held up meanwhile.
  for (auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

bool Harness::wait_for_events(const std::string& name, size_t count, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts from the first recorded event, so those that came before this call count too. Returns
  // false when the limit passes first.
  return changed_.wait_for(lock, limit, [&] {
    size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n >= count;
  });
}

std::vector<std::string> Harness::admitted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return admitted_;
}

std::vector<std::string> Harness::revealed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealed_;
}

void Harness::add_track(Track track) {
  state().tracks.lock()->push_back(std::move(track));
}

Track sample_track(const std::string& id, const std::string& path) {
  Track t;
  t.info.id = id;
  t.info.path = path;
  // For "/m/Song.FLAC" the file name is "Song.FLAC" and the extension "flac"; a path without an
  // extension leaves it empty.
  t.info.file_name = fs::path(path).filename().string();
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  t.info.ext = ext;
  return t;
}

fs::path fixture(const std::string& name) {
  return fs::path(VELMORA_FIXTURES_DIR) / name;
}

fs::path copy_fixture(const std::string& name, const fs::path& dir) {
  // A name with a folder, such as "a/b.wav", lands directly in dir as "b.wav". The folder dir must
  // already exist.
  const fs::path to = dir / fs::path(name).filename();
  fs::copy_file(fixture(name), to, fs::copy_options::overwrite_existing);
  return to;
}

pid_t start_this_program(const std::string& test, int fd) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made in the child does not carry close-on-exec, so fd may have that flag in the
  // parent.
  if (fd != -1) posix_spawn_file_actions_adddup2(&actions, fd, 3);
  // Its own test report would only clutter the parent's.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number and may leave pid unspecified, so -1 is set again here.
  // Nothing here waits for the child; reaping it is left to the caller.
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace velmora::test

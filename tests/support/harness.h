#pragma once
// A headless harness: the real AppState built by setup_app in a temporary data
// folder, commands called by name with JSON arguments, answers and events recorded
// with the thread that produced them.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "state/app.h"
#include "state/app_state.h"

namespace velmora::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RecordedEvent {
  std::string name;
  std::string payload;
  std::thread::id thread;
  int held_locks = 0;  // state locks the emitting thread held at that moment
};

struct Answer {
  Reply reply;
  std::thread::id thread;
  bool before_return = false;  // answered before dispatch_command returned
  bool handled = true;         // false: the name is not in the table

  nlohmann::json json() const { return nlohmann::json::parse(reply.text); }
};

class Harness {
 public:
  // `before_setup` may place files in the data folder before start-up reads it.
  explicit Harness(std::function<void(const std::filesystem::path& data_dir)> before_setup = {});
  ~Harness();

  App& app() { return *app_; }
  AppState& state() { return *app_state(*app_); }
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path data_dir() const;
  const std::string& setup_error() const { return setup_error_; }

  // Calls a command and waits for its answer.
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object());

  std::vector<RecordedEvent> events();
  std::vector<RecordedEvent> events_named(const std::string& name);
  // Waits until `count` events of that name have arrived.
  bool wait_for_events(const std::string& name, size_t count,
                       std::chrono::seconds limit = std::chrono::seconds(30));

  // Appends a track to the session directly.
  void add_track(Track track);

  // The paths the core handed to the recording shell's playback scope and file manager.
  std::vector<std::string> admitted();
  std::vector<std::string> revealed();

 private:
  TempDir temp_;
  std::unique_ptr<App> app_;
  std::string setup_error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> admitted_;
  std::vector<std::string> revealed_;
};

// A track record as a scan would make it, for tests that need a session.
Track sample_track(const std::string& id, const std::string& path);

std::filesystem::path fixture(const std::string& name);
// The fixture `name` copied into `dir` under its own file name, replacing a copy made before.
std::filesystem::path copy_fixture(const std::string& name, const std::filesystem::path& dir);

// This test program started again to run only the test `test` (Suite.Name), its
// report sent to /dev/null and, when `fd` is not -1, `fd` handed to it as its
// descriptor 3; answers its pid, or -1. It inherits the environment.
pid_t start_this_program(const std::string& test, int fd = -1);

}  // namespace velmora::test

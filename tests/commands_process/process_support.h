#pragma once
// Shared by the processing and undo tests: real audio files copied into the test's
// own folder, tracks ready to process, and the rows processing leaves.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands_process/history_commands.h"
#include "commands_process/process_plan.h"
#include "harness.h"

namespace velmora::test {

inline std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// A committed fixture copied to `to` (folders made); the fixture itself is never touched.
inline std::filesystem::path place_fixture(const std::string& name,
                                           const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(fixture(name), to);
  return to;
}

// A track that passes every check: high confidence, artist "Ana", title "Lluvia".
inline Track ready_track(const std::string& id, const std::filesystem::path& path) {
  Track t = sample_track(id, path.string());
  t.info.confidence = Confidence::high;
  t.info.proposed.artist = "Ana";
  t.info.proposed.title = "Lluvia";
  t.info.proposed.album = "Discos";
  t.info.status = TrackStatus::ready;
  t.info.duration_secs = 1.0;
  return t;
}

inline RunValues run_values(Harness& h, Settings settings, bool allow_overwrite = false) {
  return RunValues{std::move(settings), std::string(32, 'b'), h.data_dir() / "backups",
                   allow_overwrite, std::make_shared<RunPaths>()};
}

inline Settings in_place_settings(bool backups) {
  Settings s;
  s.output_mode = OutputMode::in_place;
  s.backup_originals = backups;
  return s;
}

inline std::vector<HistoryEntry> history_rows(Harness& h) {
  auto rows = get_history(h.state());
  return rows ? *rows : std::vector<HistoryEntry>{};
}

inline std::vector<LibraryEntry> library_rows(Harness& h) {
  auto rows = get_library(h.state());
  return rows ? *rows : std::vector<LibraryEntry>{};
}

// Names in a folder that start with the temporary prefix.
inline size_t temp_files_in(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    n += e.path().filename().string().starts_with(".velmora-tmp-");
  }
  return n;
}

// Another window: a second process's start-up on the data folder under `xdg`, with a
// shell that records nothing. No state when start-up failed.
struct Window {
  std::unique_ptr<App> app;
  AppState* state = nullptr;
};

inline Window open_window(const std::filesystem::path& xdg) {
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  Shell shell;
  shell.emit = [](const std::string&, const std::string&) {};
  shell.allow_file = [](const std::string&) -> Result<void> { return {}; };
  shell.reveal = [](const std::string&) -> Result<void> { return {}; };
  Window window{std::make_unique<App>(std::move(shell))};
  if (auto r = setup_app(*window.app); !r) return window;
  window.state = app_state(*window.app);
  return window;
}

// This test program run again as the test `child` with these variables set, to its end or
// to its death; answers its wait status, or -1 when it could not start.
inline int run_child_test(const std::string& child,
                          const std::vector<std::pair<std::string, std::string>>& env) {
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  const pid_t pid = start_this_program(child);
  for (const auto& [name, value] : env) unsetenv(name.c_str());
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

inline std::optional<Track> session_track(Harness& h, const std::string& id) {
  return find_track(h.state(), id);
}

// Marks a file immutable (nothing may rename, remove or write it), which shows the
// failures of removals and renames even to root. False where the file system or the
// process's rights do not allow it.
inline bool set_immutable(const std::filesystem::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace velmora::test

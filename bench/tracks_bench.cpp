// get_tracks over a session of 10,000 scanned tracks (copies of the tag fixtures),
// through dispatch_command until the answer text is built: the first call and the
// best of later ones, against the 150 ms goal.
// Usage: tracks_bench [fixtures/tags folder]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "commands_session/scan/folder_scan.h"
#include "state/app.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTracks = 10000;
constexpr int kPerFolder = 100;
constexpr int kLaterCalls = 5;
constexpr double kGoal = 0.150;

// Copies the fixtures in rotation until there are `kTracks` files, `kPerFolder` to a folder. The
// sources keep the order the directory iterator gives, which is unspecified. With 100 per folder,
// file 250 goes to folder `d2`.
void make_tree(const fs::path& fixtures, const fs::path& root) {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    if (velmora::is_supported_audio_file(e.path().string())) sources.push_back(e.path());
  }
  for (int i = 0; i < kTracks; ++i) {
    const fs::path& from = sources[static_cast<size_t>(i) % sources.size()];
    // The running number in front keeps copies of one fixture from colliding, as `copy_file` fails
    // when the target exists. The fixture's own file name, extension included, follows it.
    const fs::path to = root / ("d" + std::to_string(i / kPerFolder)) /
                        (std::to_string(i) + " " + from.filename().string());
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
  }
}

struct Timed {
  double seconds;
  size_t bytes;
};

// `get_tracks` is an inline command, so the resolver has filled `text` by the time
// `dispatch_command` returns. That makes the capture by reference valid and puts the building of
// the answer inside the measured time.
Timed get_tracks(velmora::App& app) {
  std::string text;
  const auto start = Clock::now();
  velmora::dispatch_command(app, {"get_tracks", nlohmann::json::object(),
                                  [&text](velmora::Reply r) { text = std::move(r.text); }});
  return {std::chrono::duration<double>(Clock::now() - start).count(), text.size()};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures =
      argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/tags";
  const fs::path work =
      fs::temp_directory_path() / ("velmora-tracks-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "data");
  // Set before `setup_app`, so that a data folder looked up through this variable lands in the
  // temporary tree and not in the user's own.
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  make_tree(fixtures, work / "tree");

  velmora::App app(velmora::Shell{});
  if (auto r = velmora::setup_app(app); !r) {
    std::fprintf(stderr, "setup failed: %s\n", r.error().c_str());
    // Exit code 2 marks a failed setup, apart from 1 for a missed goal.
    return 2;
  }
  const auto added = velmora::scan_folders(app, {(work / "tree").string()}, true);
  const Timed first = get_tracks(app);
  // Starts far above any real time, so the first later call replaces it.
  double later = 1e9;
  for (int i = 0; i < kLaterCalls; ++i) later = std::min(later, get_tracks(app).seconds);
  fs::remove_all(work);

  std::printf(
      "get_tracks on %zu tracks: first call %.1f ms (ratio to the 150 ms goal %.2f), "
      "best later call %.1f ms (ratio %.2f), answer %.1f MB\n",
      added.size(), first.seconds * 1e3, first.seconds / kGoal, later * 1e3, later / kGoal,
      static_cast<double>(first.bytes) / 1e6);
  // Both figures must meet the goal: a first call of 0.180 s has a ratio of 1.20 and fails the run
  // even if later calls take 0.090 s.
  const bool ok = first.seconds <= kGoal && later <= kGoal;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

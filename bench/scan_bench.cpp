// The folder scan (walk, tag read, new session tracks) over a generated tree of 5,000
// copies of the supported tag fixtures, against a bare TagLib read loop over the very
// same files: warm (the files in the page cache) and cold (each file evicted from it
// before every run of either side). Best of several runs of each, taken in turns.
// Usage: scan_bench [fixtures/tags folder]

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <taglib/fileref.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands_session/scan/folder_scan.h"
#include "state/app.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 5000;
constexpr int kPerFolder = 50;
constexpr int kRuns = 3;
constexpr double kGoal = 0.85;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Only files the scan takes, so both sides read the same set.
std::vector<fs::path> make_tree(const fs::path& fixtures, const fs::path& root) {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    const std::string name = e.path().filename().string();
    if (name == "garbage.mp3" || name == "truncated.flac" || name == "adts_only_in_v1.aac")
      continue;
    if (velmora::is_supported_audio_file(e.path().string())) sources.push_back(e.path());
  }
  std::sort(sources.begin(), sources.end());
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path& from = sources[static_cast<size_t>(i) % sources.size()];
    const fs::path to = root / ("d" + std::to_string(i / kPerFolder)) /
                        (std::to_string(i) + from.extension().string());
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
    files.push_back(to);
  }
  return files;
}

// Drops the files' pages from the page cache (written back first).
void evict(const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

size_t bare_taglib(const std::vector<fs::path>& files) {
  size_t read = 0;
  for (const auto& f : files) {
    TagLib::FileRef ref(f.c_str());
    if (!ref.isNull() && ref.tag() && ref.audioProperties()) read += 1;
  }
  return read;
}

size_t scan(const velmora::App& app, const fs::path& tree) {
  velmora::require_state(app).tracks.lock()->clear();
  return velmora::scan_folders(app, {tree.string()}, true).size();
}

struct Side {
  double best = 1e9;
  size_t files = 0;  // tracks the scan added, or files bare TagLib could parse
};

void timed(Side& side, const std::function<size_t()>& run) {
  const auto start = Clock::now();
  side.files = run();
  side.best = std::min(side.best, seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures =
      argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/tags";
  const fs::path work =
      fs::temp_directory_path() / ("velmora-scan-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "data");
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  const auto files = make_tree(fixtures, work / "tree");

  velmora::App app(velmora::Shell{});
  if (auto r = velmora::setup_app(app); !r) {
    std::fprintf(stderr, "setup failed: %s\n", r.error().c_str());
    return 2;
  }
  const long rss_before = peak_rss_kb();
  auto bare = [&files] { return bare_taglib(files); };
  auto ours = [&app, &work] { return scan(app, work / "tree"); };
  Side warm_bare, warm_scan, cold_bare, cold_scan;
  bare();  // the page cache warmed for the warm runs
  for (int r = 0; r < kRuns; ++r) {
    timed(warm_bare, bare);
    timed(warm_scan, ours);
  }
  for (int r = 0; r < kRuns; ++r) {
    evict(files);
    timed(cold_bare, bare);
    evict(files);
    timed(cold_scan, ours);
  }
  fs::remove_all(work);

  bool ok = true;
  for (const auto& [name, b, s] :
       {std::tuple{"warm", warm_bare, warm_scan}, std::tuple{"cold", cold_bare, cold_scan}}) {
    const double ratio = b.best / s.best;
    std::printf(
        "%s: %zu files; scan %.3f s (%.0f files/s, %zu tracks); bare TagLib %.3f s "
        "(%.0f files/s, %zu parsed): ratio %.2f (goal %.2f)\n",
        name, files.size(), s.best, double(files.size()) / s.best, s.files, b.best,
        double(files.size()) / b.best, b.files, ratio, kGoal);
    ok = ok && ratio >= kGoal && s.files == files.size();
  }
  std::printf("peak RSS %ld kB before the scans, %ld kB after; %u logical processors\n", rss_before,
              peak_rss_kb(), std::thread::hardware_concurrency());
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

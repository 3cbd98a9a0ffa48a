// The folder scan over a generated tree of 5,000 copies of the tag fixtures, against
// a bare TagLib read loop over the same tree: the scan must reach 2,000 files a second
// on an 8-core machine, and a third of the bare loop's rate on any machine.
// Usage: scan_bench [fixtures/tags folder]

#include <sys/resource.h>
#include <unistd.h>

#include <taglib/fileref.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::vector<fs::path> make_tree(const fs::path& fixtures, const fs::path& root) {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    const std::string name = e.path().filename().string();
    if (name == "garbage.mp3" || name == "truncated.flac" || name == "adts_only_in_v1.aac" ||
        e.path().extension() == ".json")
      continue;
    sources.push_back(e.path());
  }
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

double bare_taglib_rate(const std::vector<fs::path>& files) {
  const auto start = Clock::now();
  size_t seen = 0;
  for (const auto& f : files) {
    TagLib::FileRef ref(f.c_str());
    if (!ref.isNull() && ref.tag() && ref.audioProperties()) seen += ref.tag()->title().size() > 0;
  }
  const double s = seconds_since(start);
  std::printf("bare TagLib loop: %zu files in %.3f s (%zu titled)\n", files.size(), s, seen);
  return static_cast<double>(files.size()) / s;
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
  const double bare = bare_taglib_rate(files);  // also warms the page cache for both runs
  const long rss_before = peak_rss_kb();
  const auto start = Clock::now();
  const auto added = velmora::scan_folders(app, {(work / "tree").string()}, true);
  const double s = seconds_since(start);
  const double rate = static_cast<double>(added.size()) / s;
  std::printf("scan: %zu tracks in %.3f s: %.0f files/s; bare TagLib %.0f files/s (ratio %.2f)\n",
              added.size(), s, rate, bare, rate / bare);
  std::printf("peak RSS %ld kB before the scan, %ld kB after\n", rss_before, peak_rss_kb());
  fs::remove_all(work);

  const unsigned cores = std::thread::hardware_concurrency();
  bool ok = rate >= bare / 3;
  if (cores >= 8) ok = ok && rate >= 2000;
  std::printf("%s (%u cores)\n", ok ? "PASS" : "FAIL", cores);
  return ok ? 0 : 1;
}

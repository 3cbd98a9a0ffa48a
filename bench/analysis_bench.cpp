// The audio analysis against fpcalc on a 4-minute 44.1 kHz stereo MP3: one
// analysis in process within 1.6 times fpcalc's own work (fpcalc -length 120 on
// the file minus fpcalc on a 1-second file, its start-up), each the best of five;
// four at once within three quarters of the same four one after another (on 4 or
// more cores: nothing makes analyses wait for each other); under 64 MB peak memory
// per analysis. Needs lame and fpcalc. Usage: analysis_bench [file.mp3]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_audio.h"
#include "identify/fingerprint/fingerprint.h"

namespace fs = std::filesystem;
using velmora::Database;
using velmora::Guarded;
using velmora::bench::Clock;
using velmora::bench::encode_mp3;
using velmora::bench::own_processor_seconds;
using velmora::bench::run_timed;
using velmora::bench::seconds_since;

namespace {

// The peak resident memory of this process image in KB. (The rusage figure would
// carry the spawning parent's peak across exec.)
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double analyse_once(const std::string& file, const fs::path& db_path, double* cpu = nullptr) {
  fs::remove(db_path);
  Guarded<Database> db;
  *db.lock() = std::move(velmora::open_database(db_path.string()).value());
  const double cpu_before = own_processor_seconds();
  const auto start = Clock::now();
  auto fp = velmora::analyze_audio(file, db);
  const double took = seconds_since(start);
  if (cpu) *cpu = own_processor_seconds() - cpu_before;
  if (!fp.ok()) {
    std::fprintf(stderr, "analysis failed: %s\n", fp.error().c_str());
    std::exit(2);
  }
  return took;
}

double best(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  // Child mode: one analysis, for the memory figure of a process doing only that.
  if (argc == 4 && std::string(argv[1]) == "--one") {
    const long before = peak_kb();
    analyse_once(argv[2], work / "one.db");
    std::ofstream(argv[3]) << before << " " << peak_kb() << "\n";
    fs::remove_all(work);
    return 0;
  }

  const std::string mp3 = argc > 1 ? argv[1] : encode_mp3(work, "music", 240);
  const std::string second = encode_mp3(work, "second", 1);

  // Like with like: fpcalc's start-up (loading its libraries, opening a file) is
  // taken off its time, and ours is timed around the call alone.
  // The processor times show the work done on all threads.
  std::vector<double> ours, theirs, startup, ours_cpu, theirs_cpu, startup_cpu;
  for (int i = 0; i < 5; ++i) {
    double cpu = 0;
    theirs.push_back(run_timed({"fpcalc", "-length", "120", mp3}, &cpu));
    theirs_cpu.push_back(cpu);
    startup.push_back(run_timed({"fpcalc", "-length", "120", second}, &cpu));
    startup_cpu.push_back(cpu);
    ours.push_back(analyse_once(mp3, work / "bench.db", &cpu));
    ours_cpu.push_back(cpu);
  }
  const double one = best(ours), fpcalc = best(theirs), fpcalc_startup = best(startup);
  const double fpcalc_work = fpcalc - fpcalc_startup;
  const double one_cpu = best(ours_cpu);
  const double fpcalc_cpu = best(theirs_cpu) - best(startup_cpu);
  // What a long run of analyses costs is nearer the median than the best.
  const double one_cpu_median = median(ours_cpu);
  const double fpcalc_cpu_median = median(theirs_cpu) - median(startup_cpu);

  // One analysis runs on three threads, so four at once are set against the same
  // four one after another rather than against one.
  std::vector<double> parallel_runs, serial_runs;
  for (int r = 0; r < 3; ++r) {
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back(
          [&, i] { analyse_once(mp3, work / ("par" + std::to_string(i) + ".db")); });
    }
    for (auto& t : threads) t.join();
    parallel_runs.push_back(seconds_since(start));
    start = Clock::now();
    for (int i = 0; i < 4; ++i) analyse_once(mp3, work / ("par" + std::to_string(i) + ".db"));
    serial_runs.push_back(seconds_since(start));
  }
  const double four = best(parallel_runs), in_a_row = best(serial_runs);
  const fs::path report = work / "memory.txt";
  run_timed({"/proc/self/exe", "--one", mp3, report.string()});
  long base_kb = -1, process_kb = -1;
  std::ifstream(report) >> base_kb >> process_kb;
  const unsigned cores = std::thread::hardware_concurrency();

  const bool speed_ok = one <= 1.6 * fpcalc_work;
  const bool parallel_ok = cores < 4 || four <= 0.75 * in_a_row;
  const long analysis_kb = process_kb - base_kb;
  const bool memory_ok = process_kb > 0 && analysis_kb < 64 * 1024;
  std::printf(
      "one analysis      %.3f s (fpcalc -length 120: %.3f s less %.3f s start-up = %.3f s, "
      "ratio %.2f, limit 1.6)  %s\n",
      one, fpcalc, fpcalc_startup, fpcalc_work, one / fpcalc_work, speed_ok ? "ok" : "FAIL");
  std::printf(
      "processor time    %.3f s for one analysis (fpcalc's work %.3f s, ratio %.2f, goal 1.8)\n",
      one_cpu, fpcalc_cpu, one_cpu / fpcalc_cpu);
  std::printf("  medians of five  %.3f s against %.3f s, ratio %.2f\n", one_cpu_median,
              fpcalc_cpu_median, one_cpu_median / fpcalc_cpu_median);
  std::printf(
      "four at once      %.3f s (four in a row %.3f s, ratio %.2f, limit 0.75, %u cores)  %s\n",
      four, in_a_row, four / in_a_row, cores, parallel_ok ? "ok" : "FAIL");
  std::printf(
      "peak memory       %.1f MB for the analysis (limit 64), %.1f MB for the whole process  %s\n",
      analysis_kb / 1024.0, process_kb / 1024.0, memory_ok ? "ok" : "FAIL");
  fs::remove_all(work);
  return speed_ok && parallel_ok && memory_ok ? 0 : 1;
}

// The analysis job through the dispatcher, as the page starts it, from
// analyze_tracks until "analyze-done", offline (no online consent), over N distinct
// 4-minute 44.1 kHz stereo MP3s; beside `xargs -P 8 fpcalc -length 120` over the
// same files. Prints both wall times, the ratio (goal <= 2.0) and the processor
// time per track of each. The two sides take turns going first; best of the runs.
// Needs lame and fpcalc; run it inside a network namespace of its own.
// Usage: analysis_job_bench [N] [runs]   (default 200 files, 3 runs)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "bench_audio.h"
#include "bench_jobs.h"
#include "commands_session/scan/folder_scan.h"
#include "state/app.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using namespace velmora::bench;

namespace {

constexpr int kPeerJobs = 8;

// N different songs, made and encoded a few at a time.
std::vector<fs::path> make_songs(const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::vector<fs::path> songs;
  for (int i = 0; i < count; ++i) songs.push_back(dir / ("tema " + std::to_string(i) + ".mp3"));
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&] {
      for (size_t i = next.fetch_add(1); i < songs.size(); i = next.fetch_add(1)) {
        fs::path wav = songs[i];
        wav.replace_extension(".wav");
        write_music_wav(wav, 240, static_cast<int>(i));
        run_timed(lame_command(wav, songs[i]));
        fs::remove(wav);
      }
    });
  }
  for (auto& t : threads) t.join();
  return songs;
}

// The peer: fpcalc over the same files, eight at a time.
Timing peer(const std::vector<fs::path>& songs, const fs::path& list) {
  {
    std::ofstream out(list);
    for (const fs::path& song : songs) out << song.string() << '\n';
  }
  Timing t;
  t.wall = run_timed(
      {"xargs", "-d", "\n", "-P", std::to_string(kPeerJobs), "-n", "1", "fpcalc", "-length", "120"},
      &t.cpu, list.string());
  return t;
}

// A fresh application over a data folder of its own, so that no fingerprint comes
// from the cache of an earlier run.
Timing job(const fs::path& songs_dir, const fs::path& data, size_t count) {
  fs::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  DoneWaiter w;
  const auto app = job_app(w, "analyze-done");
  std::vector<std::string> ids;
  for (const auto& info : velmora::scan_folders(*app, {songs_dir.string()}, false))
    ids.push_back(info.id);
  if (ids.size() != count) {
    std::fprintf(stderr, "scan found %zu of %zu songs\n", ids.size(), count);
    std::exit(2);
  }
  const auto start = Clock::now();
  const double cpu_start = own_processor_seconds();
  velmora::dispatch_command(*app, {"analyze_tracks", {{"ids", ids}}, [&w](velmora::Reply r) {
                                     std::lock_guard<std::mutex> lock(w.mutex);
                                     if (!r.ok) w.failure = r.text;
                                     ++w.answered;
                                     w.changed.notify_all();
                                   }});
  std::unique_lock<std::mutex> lock(w.mutex);
  w.changed.wait(lock, [&] { return w.done > 0 && w.answered > 0; });
  const Timing took{seconds_since(start), own_processor_seconds() - cpu_start};
  lock.unlock();
  size_t analysed = 0;
  for (const velmora::Track& t : *app->state()->tracks.lock())
    analysed += t.info.status == velmora::TrackStatus::ready && t.fingerprint.has_value();
  if (!w.failure.empty() || analysed != count) {
    std::fprintf(stderr, "analysis failed: %s (%zu of %zu analysed)\n", w.failure.c_str(), analysed,
                 count);
    std::exit(2);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (files < 1 || runs < 1) {
    std::fprintf(stderr, "usage: analysis_job_bench [files] [runs]\n");
    return 2;
  }
  const fs::path work =
      fs::temp_directory_path() / ("velmora-job-bench-" + std::to_string(getpid()));
  const auto songs = make_songs(work / "songs", files);

  Timing ours, theirs;
  for (int r = 0; r < runs; ++r) {
    auto ours_once = [&] {
      ours.keep_best(job(work / "songs", work / ("data" + std::to_string(r)), songs.size()));
    };
    auto theirs_once = [&] { theirs.keep_best(peer(songs, work / "list.txt")); };
    in_turn(r, ours_once, theirs_once);
  }
  fs::remove_all(work);

  std::printf(
      "analysis job, %d distinct 4-minute MP3s, best of %d, %u cores: analyze_tracks to "
      "\"analyze-done\" %.2f s, xargs -P %d fpcalc -length 120 %.2f s, ratio %.2f (goal <= 2.0)\n",
      files, runs, std::thread::hardware_concurrency(), ours.wall, kPeerJobs, theirs.wall,
      ours.wall / theirs.wall);
  std::printf("processor time per track: ours %.3f s, fpcalc %.3f s, ratio %.2f\n",
              ours.cpu / files, theirs.cpu / files, ours.cpu / theirs.cpu);
  return 0;
}

// Processing in copy mode through the dispatcher, as the page starts it, until
// "process-done": 2,000 small tagged songs, each given its own name, against a
// sequential copy + fsync + rename + folder fsync of the same files. Then 400 tracks
// that all want one name against 400 with names of their own. Best of several runs.
// Usage: process_bench [song.mp3] [files] [runs]   (files 0: the one-name case only)
//        process_bench --long-songs [files] [runs]  (300 songs of 5.8 MB with a cover,
//                                  made by tests/fixtures/make_bench_song.sh --long)

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "bench_jobs.h"
#include "commands_session/scan/folder_scan.h"
#include "commands_session/tags/tag_inventory.h"
#include "state/app.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using velmora::bench::DoneWaiter;
using velmora::bench::Timing;

namespace {

// Measures copy-mode processing end to end: each run copies the song into fresh folders, scans
// them into one shared app, sends process_tracks through the dispatcher and waits on a DoneWaiter
// for both the reply and the end event. A plain sequential synced copy of the main batch gives the
// figure to compare with, and the tag inventory is timed on its own. The sides of each comparison
// swap order from run to run, and the best wall and processor times are kept separately.
constexpr int kSameNameTracks = 400;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of every thread: the name probing shows there, not behind the syncs.
double cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  // User and kernel time summed over all threads, so it can exceed the wall time.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The folder must not hold these names yet: copy_file without options throws when the target
// exists.
std::vector<fs::path> make_songs(const fs::path& song, const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::vector<fs::path> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(dir / ("pista " + std::to_string(i) + ".mp3"));
    fs::copy_file(song, out.back());
  }
  return out;
}

// True only when every byte was written and synced. O_EXCL makes it fail on an existing target,
// and a short write counts as a failure.
bool copy_synced(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  char buffer[256 * 1024];
  ssize_t n = 0;
  while (ok && (n = ::read(in, buffer, sizeof buffer)) > 0) {
    ok = ::write(out, buffer, static_cast<size_t>(n)) == n;
  }
  // n is 0 only at the end of the input; a failed read leaves -1, so a partial copy is not
  // reported as done.
  ok = ok && n == 0 && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

// The peer: what placing a file safely costs at the least, one file after another.
double sequential_peer(const std::vector<fs::path>& songs, const fs::path& out) {
  fs::create_directories(out);
  const auto start = Clock::now();
  for (const fs::path& song : songs) {
    // The temporary file sits in the target folder, so the rename stays within one file system and
    // the final name appears only with complete content.
    const fs::path temp = out / (".tmp-" + song.filename().string());
    const fs::path final_path = out / song.filename();
    if (!copy_synced(song, temp) || ::rename(temp.c_str(), final_path.c_str()) != 0) {
      std::fprintf(stderr, "peer failed on %s\n", song.c_str());
      std::exit(2);
    }
    // Syncing the file does not make its new name durable; the folder needs its own fsync, paid
    // here once per file.
    const int dir = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  }
  return seconds_since(start);
}

// Owns nothing, so both must outlive it. The waiter has to be the one given to job_app, or process
// would wait for an end event counted elsewhere.
struct Bench {
  velmora::App& app;
  DoneWaiter& waiter;
};

// Scans the folder into the session and proposes names: each its own, or one for all.
std::vector<std::string> propose(Bench& b, const fs::path& dir, bool one_name) {
  const auto added = velmora::scan_folders(b.app, {dir.string()}, false);
  std::vector<std::string> ids;
  // Locked only after the scan has returned, and held until the ids are collected.
  auto tracks = b.app.state()->tracks.lock();
  for (velmora::Track& t : *tracks) {
    // One app serves every batch, so tracks from other folders are left out.
    if (fs::path(t.info.path).parent_path() != dir) continue;
    t.info.confidence = velmora::Confidence::high;
    t.info.status = velmora::TrackStatus::ready;
    t.info.proposed.artist = "Banco";
    // For "pista 7.mp3" the title is "Tema pista 7", different for each file; with one_name every
    // track asks for the same artist and title.
    t.info.proposed.title = one_name ? "Mismo" : "Tema " + fs::path(t.info.path).stem().string();
    ids.push_back(t.info.id);
  }
  if (ids.size() != added.size()) std::fprintf(stderr, "scan mismatch\n");
  return ids;
}

// From the command until the job reports its end.
Timing process(Bench& b, const fs::path& dir, const fs::path& out, bool one_name) {
  {
    // The inner block releases the settings lock before the scan and the command run.
    auto settings = b.app.state()->settings.lock();
    settings->output_mode = velmora::OutputMode::copy;
    settings->output_dir = out.string();
  }
  const std::vector<std::string> ids = propose(b, dir, one_name);
  DoneWaiter& w = b.waiter;
  int before = 0;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // The counters only grow across batches, so the wait compares with the count before this
    // command. One number serves for both because each call waits until the reply and the event
    // are in: with 3 before, it needs 4 of each.
    before = w.done;
  }
  // The clock starts after the scan and the proposals, which are therefore not part of the result.
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  velmora::dispatch_command(
      b.app, {"process_tracks", {{"ids", ids}, {"allowOverwrite", false}}, [&w](velmora::Reply r) {
                std::lock_guard<std::mutex> lock(w.mutex);
                if (!r.ok) w.failure = r.text;
                ++w.answered;
                w.changed.notify_all();
              }});
  std::unique_lock<std::mutex> lock(w.mutex);
  // Reply and end event may come in either order, even before this wait begins; the predicate
  // reads the counters, so an early notification is not lost.
  w.changed.wait(lock, [&] { return w.done > before && w.answered > before; });
  const Timing took{seconds_since(start), cpu_seconds() - cpu_start};
  size_t placed = 0;
  // Counts every regular file directly in the output folder, so each call needs a folder of its
  // own; leftovers would break the comparison with the ids.
  for (const auto& e : fs::directory_iterator(out)) placed += e.is_regular_file();
  if (!w.failure.empty() || placed != ids.size()) {
    std::fprintf(stderr, "processing failed: %s (%zu of %zu placed)\n", w.failure.c_str(), placed,
                 ids.size());
    std::exit(2);
  }
  return took;
}

// What the tag inventory adds to one write: taken before and after, and compared.
// Wall and processor time per file, the median of `times`.
Timing inventory_cost(const fs::path& song, int times) {
  std::vector<double> wall, cpu;
  const velmora::WriteScope scope{
      {velmora::TagKind::id3v2}, velmora::PictureChange::keep, velmora::Id3Version::v23};
  for (int i = 0; i < times; ++i) {
    // Opening the file stays outside the timing.
    auto audio = velmora::open_audio_file(song.string(), false);
    if (!audio) std::exit(2);
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    const auto before = velmora::take_inventory(*audio);
    const auto after = velmora::take_inventory(*audio);
    // Nothing writes to the file between the two inventories, so any difference found within this
    // scope ends the bench.
    if (!before || !after || velmora::first_difference(*before, *after, scope)) std::exit(2);
    wall.push_back(seconds_since(start));
    cpu.push_back(cpu_seconds() - cpu_start);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  // Wall and processor medians are picked separately and may come from different rounds. With 50
  // rounds, index 25 is the upper of the two middle values; times must be at least 1.
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const bool long_songs = argc > 1 && std::string(argv[1]) == "--long-songs";
  // The process id keeps benches running at the same time in separate folders.
  const fs::path work =
      fs::temp_directory_path() / ("velmora-process-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "data");
  fs::path song = fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/bench/song_47k.mp3";
  if (long_songs) {
    song = work / "long.mp3";
    const std::string make = std::string("'") + VELMORA_SOURCE_DIR +
                             "/tests/fixtures/make_bench_song.sh' --long '" + song.string() + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make the song\n");
      return 2;
    }
  } else if (argc > 1) {
    song = argv[1];
  }
  // The flag takes the song's place in argv[1], so the file and run counts keep their positions in
  // both forms.
  const int files = argc > 2 ? std::atoi(argv[2]) : long_songs ? 300 : 2000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : long_songs ? 3 : 5;
  // Must come before job_app, whose application finds its data folder through this variable.
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);

  DoneWaiter waiter;
  const auto app = velmora::bench::job_app(waiter, "process-done");
  Bench bench{*app, waiter};

  double peer = 1e9;
  Timing ours, distinct, same;
  for (int r = 0; r < runs; ++r) {
    // A new folder for each run, since the copies refuse existing files and process counts what it
    // finds in the output.
    const fs::path run = work / ("run" + std::to_string(r));
    auto in_turn = [r](auto one, auto other) { velmora::bench::in_turn(r, one, other); };
    if (files > 0) {
      const auto songs = make_songs(song, run / "songs", files);
      in_turn([&] { peer = std::min(peer, sequential_peer(songs, run / "peer")); },
              [&] { ours.keep_best(process(bench, run / "songs", run / "out", false)); });
    }
    if (!long_songs) {
      make_songs(song, run / "distinct", kSameNameTracks);
      make_songs(song, run / "same", kSameNameTracks);
      in_turn(
          [&] {
            distinct.keep_best(process(bench, run / "distinct", run / "out-distinct", false));
          },
          [&] { same.keep_best(process(bench, run / "same", run / "out-same", true)); });
    }
    fs::remove_all(run);
  }
  // Size and inventory are taken before the work folder goes, because the long song lies inside
  // it.
  const uintmax_t song_size = fs::file_size(song);
  const Timing inventory = inventory_cost(song, 50);
  fs::remove_all(work);

  const double peer_rate = files / peer, our_rate = files / ours.wall;
  if (files > 0) {
    std::printf(
        "copy mode, %d files of %ju bytes, best of %d: processing %.0f files/s, sequential "
        "copy+fsync+rename+folder fsync %.0f files/s, ratio %.2f (goal >= 1.0)\n",
        files, song_size, runs, our_rate, peer_rate, our_rate / peer_rate);
  }
  std::printf("tag inventory, taken twice and compared: %.3f ms a file (processor %.3f ms)\n",
              inventory.wall * 1e3, inventory.cpu * 1e3);
  // The one-name case did not run for long songs, so its timings still hold their starting 1e9.
  if (long_songs) return 0;
  std::printf(
      "%d tracks wanting one name: %.0f ms (processor %.0f ms), against %.0f ms (processor "
      "%.0f ms) with names of their own, ratio %.2f (processor %.2f)\n",
      kSameNameTracks, same.wall * 1e3, same.cpu * 1e3, distinct.wall * 1e3, distinct.cpu * 1e3,
      same.wall / distinct.wall, same.cpu / distinct.cpu);
  return 0;
}

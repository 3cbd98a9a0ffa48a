// Duplicate grouping at the end of an analysis job, over sessions of N tracks with
// fingerprints of 950 items: N/5 random bases, each with four variants shifted by
// 0-12 items and with 0-12 % of their bits flipped. Times the job's grouping step and
// the longest an inline command waits for the tracks lock meanwhile, on the path
// same_audio runs (capped by VELMORA_BIT_COUNTER); for the smallest session also the
// plain rule (every pair's full similarity, one thread, under the lock), every pair's
// verdict checked against it, and each path's time per pair.
// Usage: [VELMORA_BIT_COUNTER=avx2|words] duplicates_bench [N ...]
//        (default: 250 1000 2000 10000)

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "identify/duplicates/fingerprint_match.h"
#include "identify/duplicates/group_duplicates.h"
#include "identify/duplicates/session_duplicates.h"
#include "state/app_state.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kItems = 950;
constexpr int kRuns = 5;

// Processor time of the whole process, every thread: what the grouping costs whatever
// else the machine runs meanwhile.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<velmora::Track> make_session(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  auto item = [&random] { return static_cast<uint32_t>(random()); };
  std::vector<velmora::Track> tracks;
  for (size_t b = 0; b < n / 5; ++b) {
    std::vector<uint32_t> base(kItems);
    for (auto& x : base) x = item();
    for (int v = 0; v < 5; ++v) {
      std::vector<uint32_t> print = base;
      if (v > 0) {
        const size_t shift = random() % 13;
        print.erase(print.begin(), print.begin() + static_cast<long>(shift));
        while (print.size() < kItems) print.push_back(item());
        const size_t flips = kItems * 32 * (random() % 13) / 100;
        for (size_t k = 0; k < flips; ++k) {
          const size_t at = random() % (kItems * 32);
          print[at / 32] ^= 1u << (at % 32);
        }
      }
      velmora::Track t;
      const size_t i = tracks.size();
      char id[40];
      std::snprintf(id, sizeof id, "%08zx-0000-4000-8000-%012zx", i, i * 7919);
      t.info.id = id;
      t.info.file_name = "pista " + std::to_string(i) + ".mp3";
      t.info.proposed.artist = "Artista " + std::to_string(random() % 100000);
      t.info.proposed.title = "Título " + std::to_string(random() % 100000);
      t.info.duration_secs = 120.0 + static_cast<double>(random() % 240);
      t.fingerprint_raw = std::move(print);
      tracks.push_back(std::move(t));
    }
  }
  std::shuffle(tracks.begin(), tracks.end(), random);
  return tracks;
}

// An inline command's view: how long each taking of the tracks lock waited.
struct LockProbe {
  velmora::AppState& state;
  std::atomic<bool> stop{false};
  double longest = 0.0;
  std::jthread thread{[this] {
    while (!stop.load()) {
      const auto start = Clock::now();
      {
        auto tracks = state.tracks.lock();
        longest = std::max(longest, seconds_since(start));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }};
  explicit LockProbe(velmora::AppState& s) : state(s) {}
  // The longest wait seen; the probe stops.
  double finish() {
    stop.store(true);
    if (thread.joinable()) thread.join();
    return longest;
  }
  ~LockProbe() { finish(); }
};

struct Timing {
  double seconds = 0.0;
  double cpu = 0.0;
  double wait = 0.0;
  size_t changed = 0;
};

// The runs as a person meets them: the first (the grouping at the end of a job runs once),
// the median, and the longest lock wait of any run.
struct Runs {
  Timing first;
  Timing median;
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Step>
Runs runs_of(velmora::AppState& state, const std::vector<velmora::Track>& session, int runs,
             Step step) {
  std::vector<Timing> all;
  for (int r = 0; r < runs; ++r) {
    *state.tracks.lock() = session;  // the same unmarked session every run
    Timing t;
    LockProbe probe(state);
    const double cpu = cpu_seconds();
    const auto start = Clock::now();
    t.changed = step();
    t.seconds = seconds_since(start);
    t.cpu = cpu_seconds() - cpu;
    t.wait = probe.finish();
    all.push_back(t);
  }
  std::vector<double> seconds, cpu;
  Runs out{all.front(), all.front()};
  for (const Timing& t : all) {
    seconds.push_back(t.seconds);
    cpu.push_back(t.cpu);
    out.median.wait = std::max(out.median.wait, t.wait);
  }
  out.median.seconds = median_of(seconds);
  out.median.cpu = median_of(cpu);
  return out;
}

// Every pair's verdict by the plain rule, in the order i rising, j rising.
std::vector<char> plain_verdicts(const std::vector<velmora::Track>& tracks) {
  std::vector<char> same;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = i + 1; j < tracks.size(); ++j) {
      same.push_back(velmora::fingerprint_similarity(*tracks[i].fingerprint_raw,
                                                     *tracks[j].fingerprint_raw) >= 0.85);
    }
  }
  return same;
}

velmora::MatchPrints prints_of(const std::vector<velmora::Track>& tracks) {
  std::vector<std::span<const uint32_t>> items;
  for (const auto& t : tracks)
    items.emplace_back(t.fingerprint_raw->data(),
                       std::min(t.fingerprint_raw->size(), velmora::kItemsCompared));
  return velmora::match_prints(std::move(items));
}

// The pairs whose verdict by `match` differs from the plain rule's.
size_t verdicts_apart(const velmora::MatchPrints& prints, const std::vector<char>& plain,
                      velmora::AudioMatch match) {
  size_t apart = 0;
  size_t k = 0;
  for (size_t i = 0; i < prints.items.size(); ++i) {
    for (size_t j = i + 1; j < prints.items.size(); ++j) apart += match(prints, i, j) != plain[k++];
  }
  return apart;
}

// On the smallest session: the plain rule's time, every pair's verdict on the path that
// ran checked against it, and each way this processor has through every pair on one
// thread, beside the 64-bit count offset by offset.
bool check_against_plain_rule(velmora::AppState& state, const std::vector<velmora::Track>& session,
                              const Timing& fast) {
  std::vector<char> plain;
  const Timing timed = runs_of(state, session, 1, [&state, &plain] {
                         auto tracks = state.tracks.lock();
                         plain = plain_verdicts(*tracks);
                         return plain.size();
                       }).first;
  const size_t same = static_cast<size_t>(std::count(plain.begin(), plain.end(), 1));
  const auto prints = prints_of(session);
  const size_t apart = verdicts_apart(prints, plain, velmora::same_audio);
  std::printf(
      "N=%zu: plain rule under the lock %.3f s (grouping is %.1fx quicker); %zu of %zu pairs "
      "the same audio, verdicts of path %s apart from the plain rule's: %zu\n",
      session.size(), timed.seconds, timed.seconds / fast.seconds, same, plain.size(),
      velmora::audio_path(), apart);
  bool ok = apart == 0;
  struct Way {
    std::string name;
    double ns;
  };
  std::vector<Way> ways;
  for (const auto& matcher : velmora::audio_matchers_here()) {
    double least = 1e9;
    for (int r = 0; r < kRuns; ++r) {
      const double cpu = cpu_seconds();
      ok = verdicts_apart(prints, plain, matcher.match) == 0 && ok;
      least = std::min(least, cpu_seconds() - cpu);
    }
    ways.push_back({matcher.name, least / static_cast<double>(plain.size()) * 1e9});
  }
  const double words = ways.back().ns;
  for (const Way& way : ways) {
    std::printf("  %-28s %7.1f ns of processor time per pair (%.1fx the %s)\n", way.name.c_str(),
                way.ns, words / way.ns, ways.back().name.c_str());
  }
  return ok;
}

// What the grouping should take, by session size.
double goal_seconds(size_t n) {
  if (n == 2000) return 0.2;
  if (n == 10000) return 2.0;
  return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {250, 1000, 2000, 10000};
  const char* cap = std::getenv("VELMORA_BIT_COUNTER");
  std::printf(
      "%u logical processors; %d runs, the median and the first; path %s (best here %s%s%s)\n",
      std::thread::hardware_concurrency(), kRuns, velmora::audio_path(),
      velmora::audio_path_under(nullptr), cap ? ", VELMORA_BIT_COUNTER=" : "", cap ? cap : "");
  const double cores = std::thread::hardware_concurrency();
  bool ok = true;
  for (size_t n : sizes) {
    const auto session = make_session(n, 42);
    velmora::AppState state;
    const Runs runs = runs_of(state, session, kRuns,
                              [&state] { return velmora::regroup_duplicates(state).size(); });
    const Timing& fast = runs.median;
    std::printf(
        "N=%zu: grouping %.3f s (first run %.3f s), processor time %.2f s (spread over %.0f "
        "cores %.3f s), longest lock wait %.1f ms (goal 50 ms: ratio %.2f), %zu tracks marked\n",
        n, fast.seconds, runs.first.seconds, fast.cpu, cores, fast.cpu / cores, fast.wait * 1e3,
        fast.wait / 0.050, fast.changed);
    if (const double goal = goal_seconds(n); goal > 0) {
      std::printf(
          "N=%zu: goal %.1f s: ratio %.2f (first run %.2f), processor time over the cores: ratio "
          "%.2f\n",
          n, goal, fast.seconds / goal, runs.first.seconds / goal, fast.cpu / cores / goal);
      ok = ok && fast.seconds <= goal && runs.first.seconds <= goal;
    }
    ok = ok && fast.wait <= 0.050;
    if (n == sizes.front() && n <= 1000) ok = check_against_plain_rule(state, session, fast) && ok;
  }
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

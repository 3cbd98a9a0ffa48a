#include "commands_process/shared_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// What each sync saw when it started: the number of changes made before it.
struct SyncLog {
  std::atomic<uint64_t> changes{0};
  std::mutex mutex;
  std::vector<uint64_t> ended;  // per ended sync, the changes it covers

  void sync() {
    const uint64_t covers = changes.load();
    std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mutex);
    ended.push_back(covers);
  }
  uint64_t most_covered() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended.empty() ? 0 : *std::max_element(ended.begin(), ended.end());
  }
};

TEST(SharedSyncs, OneCallerAloneSyncsEveryTime) {
  SharedSyncs syncs;
  SyncLog log;
  for (int i = 0; i < 3; ++i) {
    ++log.changes;
    syncs.after_change("/m", [&] { log.sync(); });
  }
  EXPECT_EQ(log.ended, (std::vector<uint64_t>{1, 2, 3}));
}

// However the callers interleave, none returns before a sync that started after its
// change has ended; and one key's sync never stands in for another's.
TEST(SharedSyncs, EveryChangeIsCoveredByASyncThatStartedAfterIt) {
  SharedSyncs syncs;
  SyncLog logs[2];
  std::atomic<int> uncovered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      SyncLog& log = logs[t % 2];
      const std::string key = t % 2 ? "/b" : "/a";
      for (int i = 0; i < 200; ++i) {
        const uint64_t mine = ++log.changes;
        syncs.after_change(key, [&] { log.sync(); });
        if (log.most_covered() < mine) ++uncovered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(uncovered.load(), 0);
  for (SyncLog& log : logs) {
    EXPECT_EQ(log.most_covered(), 800u);
    EXPECT_LE(log.ended.size(), 800u);
  }
}

}  // namespace
}  // namespace velmora

#pragma once
// Group commit of folder syncs. Tracks placed at once rename into the same folder, and
// one folder sync that starts after a rename makes that rename durable: a caller whose
// change a running sync may not cover waits for it and then runs (or joins) the next
// one, so k renames at once cost about two syncs instead of k.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velmora {

class SharedSyncs {
 public:
  // Returns once a `sync` of `key` that started after this call began has ended;
  // runs it itself when none is running.
  void after_change(const std::string& key, const std::function<void()>& sync);

 private:
  struct Key {
    uint64_t changes = 0;  // callers so far
    uint64_t covered = 0;  // callers an ended sync covers
    bool running = false;
    int waiting = 0;
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, Key> keys_;
};

}  // namespace velmora

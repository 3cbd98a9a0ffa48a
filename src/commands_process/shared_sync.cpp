#include "commands_process/shared_sync.h"

namespace velmora {

void SharedSyncs::after_change(const std::string& key, const std::function<void()>& sync) {
  std::unique_lock<std::mutex> lock(mutex_);
  Key& k = keys_[key];  // a map's entries stay put while others come and go
  ++k.waiting;
  const uint64_t mine = ++k.changes;
  while (k.covered < mine) {
    if (k.running) {
      ended_.wait(lock);
      continue;
    }
    k.running = true;
    const uint64_t upto = k.changes;
    lock.unlock();
    sync();
    lock.lock();
    k.running = false;
    k.covered = upto;
    ended_.notify_all();
  }
  if (--k.waiting == 0) keys_.erase(key);
}

}  // namespace velmora

/*
 * Moves virtual time for a group of caller threads. A sleeping caller queues its wake-up instant
 * and blocks; a driver thread looks every 200 microseconds and, once all active callers are asleep
 * or queued at a gate, jumps to the earliest instant and wakes that one sleeper.
 */
#include "sim_clock.h"

#include <algorithm>

namespace velmora::test {

SimClock::SimClock(std::vector<RequestGate*> gates)
    : gates_(std::move(gates)), origin_(std::chrono::steady_clock::now()) {
  clock_.now = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return origin_ + now_;
  };
  clock_.sleep = [this](std::chrono::nanoseconds d) { sleep(d); };
  driver_ = std::thread([this] { drive(); });
}

SimClock::~SimClock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  driver_.join();
}

long SimClock::now_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now_).count());
}

void SimClock::run(size_t callers, const std::function<void(size_t)>& work) {
  {
    // All callers are counted before the first starts, so time cannot move while some are still
    // being launched.
    std::lock_guard<std::mutex> lock(mutex_);
    active_ += callers;
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers; ++i) {
    threads.emplace_back([this, &work, i] {
      work(i);
      std::lock_guard<std::mutex> lock(mutex_);
      --active_;
    });
  }
  for (auto& t : threads) t.join();
}

void SimClock::sleep(std::chrono::nanoseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (d <= std::chrono::nanoseconds(0)) return;
  // List iterators stay valid while other callers insert and erase, so me can be kept across the
  // wait.
  auto me = sleepers_.insert(sleepers_.end(), Sleeper{now_ + d});
  woken_.wait(lock, [&] { return me->woken; });
  sleepers_.erase(me);
}

// Callers queued behind the one whose turn it is; the caller whose turn it is
// either sleeps on this clock or runs.
size_t SimClock::waiting_at_gates() {
  size_t waiting = 0;
  for (RequestGate* gate : gates_) {
    // With next_ticket 5 and serving 2, tickets 3 and 4 wait: 5 - 2 - 1 = 2.
    if (gate->next_ticket > gate->serving) waiting += gate->next_ticket - gate->serving - 1;
  }
  return waiting;
}

void SimClock::drive() {
  while (true) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The gates first: a caller reads this clock while it holds its gate.
    std::vector<std::unique_lock<std::mutex>> held;
    for (RequestGate* gate : gates_) held.emplace_back(gate->mutex);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    size_t asleep = 0;
    auto next = sleepers_.end();
    for (auto it = sleepers_.begin(); it != sleepers_.end(); ++it) {
      // A woken sleeper counts as running even before its thread resumes, which holds time still
      // for it.
      if (it->woken) continue;
      ++asleep;
      // On equal instants the one that fell asleep first wins.
      if (next == sleepers_.end() || it->wake < next->wake) next = it;
    }
    if (asleep == 0 || asleep + waiting_at_gates() < active_) continue;
    now_ = std::max(now_, next->wake);
    next->woken = true;
    woken_.notify_all();
  }
}

}  // namespace velmora::test

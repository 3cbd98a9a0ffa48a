#pragma once
// A virtual clock shared by several caller threads. Time stands still while any
// caller runs (sends a request, reads an answer) and jumps to the earliest wake-up
// once every caller sleeps or waits its turn at one of the watched gates. So the
// instants read from it are exact: a request arrives at the instant its caller
// passed the gate, however slow the machine is.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "identify/net/request_gate.h"

namespace velmora::test {

class SimClock {
 public:
  explicit SimClock(std::vector<RequestGate*> gates);
  ~SimClock();
  SimClock(const SimClock&) = delete;
  SimClock& operator=(const SimClock&) = delete;

  const NetClock& clock() const { return clock_; }
  // Virtual milliseconds since the clock was made.
  long now_ms();
  // Runs `work(i)` on `callers` threads at once and returns when all are done.
  void run(size_t callers, const std::function<void(size_t)>& work);

 private:
  struct Sleeper {
    std::chrono::nanoseconds wake;
    bool woken = false;
  };
  void sleep(std::chrono::nanoseconds d);
  void drive();
  size_t waiting_at_gates();

  std::vector<RequestGate*> gates_;
  std::mutex mutex_;
  std::condition_variable woken_;
  SteadyTime origin_;
  std::chrono::nanoseconds now_{0};
  std::list<Sleeper> sleepers_;  // in the order they fell asleep
  size_t active_ = 0;
  bool stop_ = false;
  NetClock clock_;
  std::thread driver_;
};

}  // namespace velmora::test

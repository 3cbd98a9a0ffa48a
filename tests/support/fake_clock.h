#pragma once
// A web-layer clock that only moves when someone sleeps on it, so tests of
// retries and request spacing check what was waited without waiting.

#include <chrono>
#include <mutex>
#include <vector>

#include "identify/net/request_gate.h"

namespace velmora::test {

class FakeClock {
 public:
  FakeClock();
  const NetClock& clock() const { return clock_; }
  // Every sleep asked for, in order, in milliseconds.
  std::vector<long> sleeps();
  // Milliseconds since the clock was made.
  long elapsed_ms();

 private:
  std::mutex mutex_;
  SteadyTime start_;
  SteadyTime now_;
  std::vector<long> sleeps_;
  NetClock clock_;
};

}  // namespace velmora::test

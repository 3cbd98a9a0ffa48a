/*
 * Gives tests a clock whose two callbacks share one mutex-guarded instant: a sleep adds its length
 * and returns at once.
 */
#include "fake_clock.h"

namespace velmora::test {

FakeClock::FakeClock() : start_(std::chrono::steady_clock::now()), now_(start_) {
  clock_.now = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  };
  clock_.sleep = [this](std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += d;
    // Cut to whole milliseconds: a 1.9 ms sleep is recorded as 1, though now_ moves by the full
    // amount.
    sleeps_.push_back(
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  };
}

std::vector<long> FakeClock::sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

long FakeClock::elapsed_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count());
}

}  // namespace velmora::test

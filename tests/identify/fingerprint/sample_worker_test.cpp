#include "identify/fingerprint/sample_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace velmora {
namespace {

SampleBlock block_of(int16_t first, size_t n) {
  auto b = std::make_shared<std::vector<int16_t>>(n);
  for (size_t i = 0; i < n; ++i) (*b)[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
  return b;
}

// A slow consumer fills the queue: the giver waits, and every block arrives once, in order.
TEST(SampleWorker, EveryBlockInOrderThroughAFullQueue) {
  std::vector<int16_t> seen;
  SampleWorker w([&](std::span<const int16_t> s) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    seen.insert(seen.end(), s.begin(), s.end());
  });
  std::vector<int16_t> given;
  for (int16_t i = 0; i < 40; ++i) {
    SampleBlock b = block_of(static_cast<int16_t>(i * 7), 7);
    given.insert(given.end(), b->begin(), b->end());
    sample_worker_give(w, std::move(b));
  }
  sample_worker_finish(w);
  EXPECT_EQ(seen, given);
}

// What the consumer throws comes back from finish; the blocks after it are dropped.
TEST(SampleWorker, FailureComesBackFromFinish) {
  int consumed = 0;
  SampleWorker w([&](std::span<const int16_t> s) {
    ++consumed;
    if (s[0] == 3) throw std::runtime_error("no memory");
  });
  for (int16_t i = 0; i < 6; ++i) sample_worker_give(w, block_of(i, 1));
  EXPECT_THROW(sample_worker_finish(w), std::runtime_error);
  EXPECT_EQ(consumed, 4);
}

// Dropped before finish (an analysis that failed half-way): what was given is
// still consumed and the thread is joined.
TEST(SampleWorker, DroppedWithBlocksWaiting) {
  int consumed = 0;
  {
    SampleWorker w([&](std::span<const int16_t>) { ++consumed; });
    for (int16_t i = 0; i < 5; ++i) sample_worker_give(w, block_of(i, 3));
  }
  EXPECT_EQ(consumed, 5);
}

}  // namespace
}  // namespace velmora

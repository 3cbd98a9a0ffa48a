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

// A block given to two workers comes back to its pool once both are done with it,
// and the next block taken reuses its memory.
TEST(SampleWorker, BlocksComeBackToTheirPool) {
  SampleBlockPool pool;
  std::vector<int16_t> left, right;
  std::vector<int16_t> samples = sample_block_take(pool, 64);
  ASSERT_GE(samples.capacity(), 64u);
  samples.assign({1, 2, 3});
  const int16_t* memory = samples.data();
  {
    SampleWorker a([&](std::span<const int16_t> s) { left.assign(s.begin(), s.end()); });
    SampleWorker b([&](std::span<const int16_t> s) { right.assign(s.begin(), s.end()); });
    SampleBlock block = sample_block_share(pool, std::move(samples));
    sample_worker_give(a, block);
    sample_worker_give(b, std::move(block));
    sample_worker_finish(a);
    sample_worker_finish(b);
  }
  EXPECT_EQ(left, (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(right, left);
  ASSERT_EQ(pool.spare.size(), 1u);
  const std::vector<int16_t> again = sample_block_take(pool, 64);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.data(), memory);
  EXPECT_TRUE(pool.spare.empty());
}

}  // namespace
}  // namespace velmora

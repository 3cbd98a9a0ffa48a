#pragma once
// A consumer of decoded samples on a thread of its own, so the fingerprint and the
// features are computed while the next packets decode. Blocks are consumed in the
// order given; only a few wait at a time, so memory stays small whatever the
// file's length. One block may be given to several workers: it is never copied.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmora {

using SampleBlock = std::shared_ptr<const std::vector<int16_t>>;

struct SampleWorker {
  explicit SampleWorker(std::function<void(std::span<const int16_t>)> consume);
  ~SampleWorker();  // consumes what was given, then joins
  SampleWorker(const SampleWorker&) = delete;
  SampleWorker& operator=(const SampleWorker&) = delete;

  std::function<void(std::span<const int16_t>)> consume;
  std::mutex mutex;
  std::condition_variable ready;  // blocks to consume, or closed
  std::condition_variable room;   // the queue is no longer full
  std::deque<SampleBlock> queue;
  bool closed = false;
  std::exception_ptr failure;  // what consume threw; later blocks are dropped
  std::thread thread;
};

// Blocks come back here when their last worker is done with them, so that the next
// ones fill memory already touched instead of fresh pages.
struct SampleBlockPool {
  std::mutex mutex;
  std::vector<std::vector<int16_t>> spare;
};

// An empty vector with room for `capacity` samples: a spare one where there is.
std::vector<int16_t> sample_block_take(SampleBlockPool& pool, size_t capacity);
// `samples` as a block that goes back to `pool` when the last holder drops it; the
// pool must outlive it.
SampleBlock sample_block_share(SampleBlockPool& pool, std::vector<int16_t> samples);

// Waits while the worker is a few blocks behind. A sleeping worker is woken only
// once a few blocks wait, or at finish.
void sample_worker_give(SampleWorker& w, SampleBlock block);
// Every block given has been consumed when this returns; rethrows what consume threw.
void sample_worker_finish(SampleWorker& w);

}  // namespace velmora

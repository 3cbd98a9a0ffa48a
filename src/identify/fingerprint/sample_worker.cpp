#include "identify/fingerprint/sample_worker.h"

#include <new>

namespace velmora {

namespace {

// Blocks queued at most: some slack for a worker the scheduler holds back.
constexpr size_t kWaiting = 16;
// A sleeping worker is woken for this many blocks at once: each wake-up is a
// system call on both sides, which per block cost as much as a twentieth of the
// analysis.
constexpr size_t kBatch = 8;

void consume_blocks(SampleWorker& w) {
  std::unique_lock lock(w.mutex);
  std::deque<SampleBlock> taken;
  while (true) {
    w.ready.wait(lock, [&] { return w.closed || w.queue.size() >= kBatch; });
    if (w.queue.empty()) return;
    const bool was_full = w.queue.size() >= kWaiting;
    taken.swap(w.queue);
    lock.unlock();
    if (was_full) w.room.notify_one();
    std::exception_ptr failure;
    for (SampleBlock& block : taken) {
      try {
        if (!w.failure && !failure) w.consume(*block);
      } catch (...) {
        failure = std::current_exception();
      }
      block.reset();
    }
    taken.clear();
    lock.lock();
    if (failure) w.failure = failure;
  }
}

void close(SampleWorker& w) {
  {
    std::lock_guard lock(w.mutex);
    w.closed = true;
  }
  w.ready.notify_one();
  if (w.thread.joinable()) w.thread.join();
}

}  // namespace

SampleWorker::SampleWorker(std::function<void(std::span<const int16_t>)> consume_block)
    : consume(std::move(consume_block)) {
  thread = std::thread([this] { consume_blocks(*this); });
}

SampleWorker::~SampleWorker() {
  close(*this);
}

std::vector<int16_t> sample_block_take(SampleBlockPool& pool, size_t capacity) {
  std::vector<int16_t> out;
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.spare.empty()) {
      out = std::move(pool.spare.back());
      pool.spare.pop_back();
    }
  }
  out.clear();
  out.reserve(capacity);
  return out;
}

SampleBlock sample_block_share(SampleBlockPool& pool, std::vector<int16_t> samples) {
  return SampleBlock(new std::vector<int16_t>(std::move(samples)),
                     [&pool](std::vector<int16_t>* done) {
                       const std::unique_ptr<std::vector<int16_t>> owned(done);
                       std::lock_guard lock(pool.mutex);
                       // Without room to keep it, it is simply freed.
                       try {
                         pool.spare.push_back(std::move(*owned));
                       } catch (const std::bad_alloc&) {
                       }
                     });
}

void sample_worker_give(SampleWorker& w, SampleBlock block) {
  std::unique_lock lock(w.mutex);
  w.room.wait(lock, [&] { return w.queue.size() < kWaiting; });
  w.queue.push_back(std::move(block));
  const bool batch = w.queue.size() == kBatch;
  lock.unlock();
  if (batch) w.ready.notify_one();
}

void sample_worker_finish(SampleWorker& w) {
  close(w);
  if (w.failure) std::rethrow_exception(w.failure);
}

}  // namespace velmora

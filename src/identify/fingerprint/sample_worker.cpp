#include "identify/fingerprint/sample_worker.h"

#include <new>

namespace velmora {

namespace {

// Blocks queued at most: some slack for a worker the scheduler holds back.
constexpr size_t kWaiting = 8;

void consume_blocks(SampleWorker& w) {
  std::unique_lock lock(w.mutex);
  while (true) {
    w.changed.wait(lock, [&] { return w.closed || !w.queue.empty(); });
    if (w.queue.empty()) return;
    SampleBlock block = std::move(w.queue.front());
    w.queue.pop_front();
    w.changed.notify_all();
    lock.unlock();
    std::exception_ptr failure;
    try {
      if (!w.failure) w.consume(*block);
    } catch (...) {
      failure = std::current_exception();
    }
    block.reset();
    lock.lock();
    if (failure) w.failure = failure;
  }
}

void close(SampleWorker& w) {
  {
    std::lock_guard lock(w.mutex);
    w.closed = true;
  }
  w.changed.notify_all();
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
  {
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return w.queue.size() < kWaiting; });
    w.queue.push_back(std::move(block));
  }
  w.changed.notify_all();
}

void sample_worker_finish(SampleWorker& w) {
  close(w);
  if (w.failure) std::rethrow_exception(w.failure);
}

}  // namespace velmora

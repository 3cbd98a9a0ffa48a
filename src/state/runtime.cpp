/*
 * Runs jobs on detached threads that share one queue guarded by a single mutex. spawn_task queues
 * a job and starts another worker when the idle threads can't cover the queue; workers take jobs
 * in order, run them unlocked and leave after ten idle seconds. The unfinished count rises at
 * queueing and falls after a job's end, which is what wait_for_idle_tasks watches.
 */
#include "state/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

constexpr size_t kMaxThreads = 512;
constexpr auto kIdleRetire = std::chrono::seconds(10);

struct Job {
  uint64_t id;
  std::function<void(uint64_t)> work;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  size_t threads = 0;
  size_t idle = 0;
  size_t unfinished = 0;  // queued or running
  std::condition_variable all_done;
  std::atomic<uint64_t> next_id{1};
};

// Never destroyed: worker threads may outlive main's return.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void worker() {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  while (true) {
    ++p.idle;
    // A woken thread still counts as idle until it holds the mutex again, so idle can include
    // threads about to take a queued job.
    const bool got = p.wake.wait_for(lock, kIdleRetire, [&] { return !p.queue.empty(); });
    --p.idle;
    if (!got) {
      --p.threads;
      return;
    }
    Job job = std::move(p.queue.front());
    p.queue.pop_front();
    lock.unlock();
    // A job's own code catches what it must report; anything else is contained here.
    try {
      job.work(job.id);
    } catch (...) {
    }
    // Destroys the job's captures while unlocked and before unfinished falls, so a waiter that
    // sees 0 knows they are gone.
    job.work = nullptr;
    lock.lock();
    if (--p.unfinished == 0) p.all_done.notify_all();
  }
}

}  // namespace

uint64_t spawn_task(std::function<void(uint64_t)> work) {
  Pool& p = pool();
  const uint64_t id = p.next_id.fetch_add(1);
  bool start_thread = false;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.queue.push_back(Job{id, std::move(work)});
    ++p.unfinished;
    // Compared with the queue length, not with 0: with 1 idle thread and 2 queued jobs, 1 < 2
    // starts another. threads is raised under the lock so that concurrent calls can't pass the
    // limit.
    if (p.idle < p.queue.size() && p.threads < kMaxThreads) {
      ++p.threads;
      start_thread = true;
    }
  }
  if (start_thread) std::thread(worker).detach();
  p.wake.notify_one();
  return id;
}

std::string task_panic_text(uint64_t task_id, std::exception_ptr failure) {
  const std::string head = "task " + std::to_string(task_id) + " panicked";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return head + " with message \"" + e.what() + "\"";
  } catch (...) {
  }
  return head;
}

// Needs a non-null failure, since rethrow_exception has no defined behaviour for null.
std::string failure_message(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "error desconocido";
  }
}

bool wait_for_idle_tasks(std::chrono::milliseconds limit) {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  return p.all_done.wait_for(lock, limit, [&] { return p.unfinished == 0; });
}

RuntimeStats runtime_stats() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return {p.threads, p.idle};
}

}  // namespace velmora

#pragma once
// Where command tasks, jobs and blocking work run. Tasks here block their thread
// while they wait on files or the network, so a fixed pool of one thread per core
// would starve: the pool grows on demand (up to 512 threads) and idle threads retire.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "state/guarded.h"
#include "state/result.h"

namespace velmora {

// Starts `work` on the pool and returns its task number.
uint64_t spawn_task(std::function<void(uint64_t task_id)> work);

// The text for a task that died, as every awaiting caller reports it.
std::string task_panic_text(uint64_t task_id, std::exception_ptr failure);
// The failure's own message ("error desconocido" for what is no std::exception).
std::string failure_message(std::exception_ptr failure);

// Runs `work` on the pool and waits for it: its value, or the failed-task text
// when it ended by an exception.
template <class F>
auto run_blocking(F work) -> Result<decltype(work())> {
  using T = decltype(work());
  check_no_state_locks("a wait for a task");
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto failure = std::make_shared<std::exception_ptr>();
  auto future = promise->get_future();
  const uint64_t id = spawn_task([promise, failure, work = std::move(work)](uint64_t) mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      *failure = std::current_exception();
      promise->set_value(std::nullopt);
    }
  });
  std::optional<T> value = future.get();
  if (!value) return err(task_panic_text(id, *failure));
  return std::move(*value);
}

// Waits until no task is queued or running. For tests, which tear the state down
// after a job has reported its end while its task may still be returning.
bool wait_for_idle_tasks(std::chrono::milliseconds limit);

struct RuntimeStats {
  size_t threads;
  size_t idle;
};
RuntimeStats runtime_stats();

}  // namespace velmora

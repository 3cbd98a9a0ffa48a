#pragma once
// What the job benchmarks share: an application whose shell counts the job's end
// event, and the best of several timings.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "state/app.h"
#include "state/app_state.h"

namespace velmora::bench {

struct DoneWaiter {
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  int answered = 0;
  std::string failure;
};

// A set-up application that counts `done_event` in `waiter`; the data folder is
// XDG_DATA_HOME's.
inline std::unique_ptr<App> job_app(DoneWaiter& waiter, std::string done_event) {
  Shell shell;
  shell.emit = [&waiter, done_event](const std::string& event, const std::string&) {
    if (event != done_event) return;
    std::lock_guard<std::mutex> lock(waiter.mutex);
    ++waiter.done;
    waiter.changed.notify_all();
  };
  auto app = std::make_unique<App>(std::move(shell));
  if (auto r = setup_app(*app); !r) {
    std::fprintf(stderr, "setup failed: %s\n", r.error().c_str());
    std::exit(2);
  }
  return app;
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
  void keep_best(const Timing& t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
  }
};

// The two sides of a comparison take turns going first: the disk's state and the
// other load on the machine change between runs.
template <class One, class Other>
void in_turn(int run, One one, Other other) {
  if (run % 2 == 0) {
    one();
    other();
  } else {
    other();
    one();
  }
}

}  // namespace velmora::bench

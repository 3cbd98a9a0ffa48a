#include "identify/net/request_gate.h"

#include <thread>

#include "state/guarded.h"

namespace velmora {

const NetClock& system_net_clock() {
  static const NetClock clock{[] { return std::chrono::steady_clock::now(); },
                              [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
  return clock;
}

void wait_turn(RequestGate& gate, std::chrono::nanoseconds interval, const NetClock& clock) {
  check_no_state_locks("a wait at a request gate");
  std::unique_lock<std::mutex> lock(gate.mutex);
  const uint64_t ticket = gate.next_ticket++;
  gate.turn.wait(lock, [&] { return gate.serving == ticket; });
  // The turn is ours until `serving` moves on, also while the mutex is released
  // for the sleep; later callers queue behind it.
  struct Pass {
    RequestGate& gate;
    std::unique_lock<std::mutex>& lock;
    ~Pass() {
      if (!lock.owns_lock()) lock.lock();
      ++gate.serving;
      gate.turn.notify_all();
    }
  } pass{gate, lock};
  if (gate.last) {
    const SteadyTime before = clock.now();
    const auto elapsed = before > *gate.last ? before - *gate.last : std::chrono::nanoseconds(0);
    if (elapsed < interval) {
      lock.unlock();
      clock.sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(interval - elapsed));
      lock.lock();
    }
  }
  gate.last = clock.now();
}

RequestGate& acoustid_gate() {
  static RequestGate gate;  // initialised once, safely, by the first caller
  return gate;
}

}  // namespace velmora

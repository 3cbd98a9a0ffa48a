#pragma once
// The instant of the last request to one service, so that requests to that
// service are spaced process-wide. Callers pass in the order they arrived.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

using SteadyTime = std::chrono::steady_clock::time_point;

// The monotonic clock and the sleep of the web layer; tests put a fake one in.
struct NetClock {
  std::function<SteadyTime()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
};

// The real steady clock and a real sleep of the calling thread.
const NetClock& system_net_clock();

struct RequestGate {
  std::mutex mutex;
  std::condition_variable turn;
  uint64_t next_ticket = 0;  // handed to each arriving caller
  uint64_t serving = 0;      // the ticket that may pass now
  std::optional<SteadyTime> last;
};

inline constexpr std::chrono::milliseconds kAcoustIdInterval{340};
inline constexpr std::chrono::milliseconds kMusicBrainzInterval{1100};

// Returns when the caller may send: at least `interval` after the previous pass.
// The instant is taken after any sleep, whatever becomes of the request.
void wait_turn(RequestGate& gate, std::chrono::nanoseconds interval,
               const NetClock& clock = system_net_clock());

// The one AcoustID gate of the process, built on first use.
RequestGate& acoustid_gate();

}  // namespace velmora

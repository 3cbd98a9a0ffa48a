#pragma once
// The instant of the last request to one service, behind its own lock, so that
// requests to that service are spaced process-wide.

#include <chrono>
#include <mutex>
#include <optional>

namespace velmora {

struct RequestGate {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last;
};

}  // namespace velmora

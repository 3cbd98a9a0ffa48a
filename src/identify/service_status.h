#pragma once
// service_status: whether online identification is allowed and whether each web
// service is switched on and answering, with one live test request per service.

#include <string>
#include <vector>

#include "identify/net/request_gate.h"
#include "state/app_state.h"

namespace velmora {

struct ServiceStatus {
  std::string name;
  bool enabled = false;
  bool ok = false;
  std::string message;
};

// Four entries in a fixed order; every failure is the text of its entry.
std::vector<ServiceStatus> service_status(AppState& state,
                                          const NetClock& clock = system_net_clock());

std::string service_status_json(const std::vector<ServiceStatus>& entries);

}  // namespace velmora

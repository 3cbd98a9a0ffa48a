/*
 * Owns the AppState and publishes it to other threads through an atomic pointer.
 */
#include "state/app.h"

#include <stdexcept>

#include "state/app_state.h"

namespace velmora {

App::App(Shell shell) : shell_(std::move(shell)) {}

App::~App() = default;

void App::manage(std::unique_ptr<AppState> state) {
  state_ = std::move(state);
  // Stored last: the release pairs with the acquire in state(), so readers see a filled state.
  state_ptr_.store(state_.get(), std::memory_order_release);
}

AppState& require_state(const App& app) {
  AppState* state = app.state();
  if (!state) throw std::runtime_error("state not managed for type velmora::AppState");
  return *state;
}

}  // namespace velmora

#pragma once
// The application handle: what the core may ask of the desktop shell, and the
// registry that holds the one AppState. The shell layer fills in the functions;
// tests use a recording shell. No GUI header is ever included by the core.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "state/result.h"

namespace velmora {

struct AppState;

struct Shell {
  // Broadcasts an event to the page; callable from any thread, never blocks on the page.
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
  // Admits one local file to the playback protocol; admitted files stay admitted.
  std::function<Result<void>(const std::string& path)> allow_file;
  // Shows a file selected in the file manager, or the folder of a missing file.
  std::function<Result<void>(const std::string& path)> reveal;
};

class App {
 public:
  explicit App(Shell shell);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Shell& shell() const { return shell_; }

  // The registry: set once by the start-up hook.
  void manage(std::unique_ptr<AppState> state);
  // The registered state, or null before start-up registered it.
  AppState* state() const { return state_ptr_.load(std::memory_order_acquire); }

  ~App();

 private:
  Shell shell_;
  std::unique_ptr<AppState> state_;
  std::atomic<AppState*> state_ptr_{nullptr};
};

// The registered state, or null.
inline AppState* app_state(const App& app) {
  return app.state();
}
// For background work: a missing state is unrecoverable for that work (throws).
AppState& require_state(const App& app);

}  // namespace velmora

/*
 * Finds a command by name in a fixed table and runs its body in one of two ways. Inline bodies run
 * on the caller's thread and block it until they return; task bodies are handed to `spawn_task`
 * with shared ownership of their `Call`. The two also differ on failure: an exception in a task
 * becomes an error answer for that call, while one in an inline body ends the process.
 */
#include "app/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/commands.h"
#include "state/runtime.h"

namespace velmora {

namespace {

// The `Runs` value decides both the thread and what an exception does, so moving a row between the
// two kinds changes how its failures end.
constexpr CommandEntry kCommands[] = {
    {"get_tracks", Runs::inline_, cmd_get_tracks},
    {"update_track", Runs::inline_, cmd_update_track},
    {"remove_tracks", Runs::inline_, cmd_remove_tracks},
    {"clear_session", Runs::inline_, cmd_clear_session},
    {"confirm_tracks", Runs::inline_, cmd_confirm_tracks},
    {"allow_playback", Runs::inline_, cmd_allow_playback},
    {"reveal_in_explorer", Runs::inline_, cmd_reveal_in_explorer},
    {"cancel_job", Runs::inline_, cmd_cancel_job},
    {"clear_artwork", Runs::inline_, cmd_clear_artwork},
    {"get_settings", Runs::inline_, cmd_get_settings},
    {"save_settings", Runs::inline_, cmd_save_settings},
    {"preview_name", Runs::inline_, cmd_preview_name},
    {"get_history", Runs::inline_, cmd_get_history},
    {"forget_missing", Runs::inline_, cmd_forget_missing},
    {"scan_paths", Runs::task, cmd_scan_paths},
    {"set_artwork_from_file", Runs::task, cmd_set_artwork_from_file},
    {"get_artwork", Runs::task, cmd_get_artwork},
    {"get_library", Runs::task, cmd_get_library},
    {"analyze_tracks", Runs::task, cmd_analyze_tracks},
    {"search_candidates", Runs::task, cmd_search_candidates},
    {"apply_candidate", Runs::task, cmd_apply_candidate},
    {"service_status", Runs::task, cmd_service_status},
    {"process_tracks", Runs::task, cmd_process_tracks},
    {"undo_entry", Runs::task, cmd_undo_entry},
};

// An unrecoverable failure on the main thread (a poisoned lock) stops the process.
[[noreturn]] void stop_process(const char* what) {
  std::fprintf(stderr, "velmora: fallo irrecuperable: %s\n", what);
  std::abort();
}

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

bool dispatch_command(App& app, Request request) {
  const CommandEntry* entry = nullptr;
  for (const auto& e : kCommands) {
    if (e.name == request.name) entry = &e;
  }
  // The resolver has not been called at this point; answering an unknown name is left to the
  // caller.
  if (!entry) return false;

  if (entry->runs == Runs::task) {
    // Shared because the task outlives this function and its callable may be copied. When the last
    // copy goes, the destructor of `Call` answers if the body did not.
    auto call = std::make_shared<Call>(app, std::move(request));
    spawn_task([call, run = entry->run](uint64_t task_id) {
      try {
        run(*call);
      } catch (...) {
        // Has no effect if the body had already answered before it threw.
        call->answer_error(task_panic_text(task_id, std::current_exception()));
      }
    });
    return true;
  }

  Call call(app, std::move(request));
  try {
    entry->run(call);
  } catch (const std::exception& e) {
    // `abort` runs no destructors, so the page gets no fallback answer from `call` in this case.
    stop_process(e.what());
  } catch (...) {
    stop_process("excepción desconocida");
  }
  return true;
}

}  // namespace velmora

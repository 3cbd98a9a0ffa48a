#pragma once
// Routes each named command of the page to its body: inline commands are answered
// before dispatch_command returns; task commands run on the pool and answer later.

#include <span>
#include <string_view>

#include "app/call.h"

namespace velmora {

enum class Runs { inline_, task };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  void (*run)(Call& call);  // reads its arguments in order, runs the body, answers
};

std::span<const CommandEntry> command_table();

// False only for a name not in the table (matched exactly); the shell then answers
// with command_not_found_text. Called on the main thread, one call at a time.
bool dispatch_command(App& app, Request request);

}  // namespace velmora

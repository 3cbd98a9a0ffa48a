/*
 * Builds a shell whose file admission writes straight into the caller's scope, held by reference.
 */
#include "shell/linux_shell.h"

#include "shell/file_manager.h"

namespace velmora {

Shell make_linux_shell(PlaybackScope& scope) {
  Shell shell;
  shell.allow_file = [&scope](const std::string& path) { return admit_file(scope, path); };
  shell.reveal = reveal_in_file_manager;
  return shell;
}

}  // namespace velmora

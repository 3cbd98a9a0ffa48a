#pragma once
// The Linux side of the App handle without a window: emit stays unset and events
// are dropped. The desktop window adds emit (shell/gtk/desktop.h).

#include "shell/playback_scope.h"
#include "state/app.h"

namespace velmora {

// The scope must outlive the shell.
Shell make_linux_shell(PlaybackScope& scope);

}  // namespace velmora

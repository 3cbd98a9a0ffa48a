#pragma once
// The Linux side of the App handle. Events have nowhere to go until the window
// exists, so emit stays unset and they are dropped.

#include "shell/playback_scope.h"
#include "state/app.h"

namespace velmora {

// The scope must outlive the shell.
Shell make_linux_shell(PlaybackScope& scope);

}  // namespace velmora

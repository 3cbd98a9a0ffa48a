// Builds for users carry no page driver: whoever reached its socket would hold the
// whole window. The variable is only noticed, so that a test run on such a build says why.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {

void start_automation(WebKitWebView*) {
  const char* path = std::getenv("VELMORA_AUTOMATION");
  if (path && *path) std::fprintf(stderr, "velmora: esta compilación no lleva automatización\n");
}

bool automation_dialog_answer(std::string*) {
  return false;
}

}  // namespace velmora::desktop

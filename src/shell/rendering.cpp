#include "shell/rendering.h"

#include <glib.h>

#include <string>

namespace velmora {

namespace {

// Mesa's software rasterisers and the generic names other stacks give theirs.
constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                          "lavapipe"};

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  if (renderer.empty()) return true;
  gchar* folded = g_ascii_strdown(renderer.data(), static_cast<gssize>(renderer.size()));
  const std::string text = folded;
  g_free(folded);
  for (std::string_view name : kSoftware) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmora

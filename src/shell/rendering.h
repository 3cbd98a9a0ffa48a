#pragma once
// Whether the page may paint on the GPU: a software GL under WebKit's GPU painting
// crashes the web process and shows stale frames, so the page paints on the CPU there.

#include <string_view>

namespace velmora {

// The GL_RENDERER text of the display's GL; an empty text means no GL at all.
bool is_software_renderer(std::string_view renderer);

}  // namespace velmora

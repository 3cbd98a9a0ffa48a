#pragma once
// Content types by file extension, for the page's own files and for admitted audio.

#include <string>
#include <string_view>

namespace velmora {

// The type for the path's extension (any case); "application/octet-stream" when unknown.
std::string mime_for_path(std::string_view path);

}  // namespace velmora

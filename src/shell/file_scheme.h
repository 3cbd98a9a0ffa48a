#pragma once
// Admitted audio files for the page's player, served by the local file server with
// byte ranges so that seeking works. Nothing else is ever served.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/playback_scope.h"

namespace velmora {

enum class RangeKind { whole, partial, unsatisfiable };

struct RangeRequest {
  RangeKind kind = RangeKind::whole;
  uint64_t first = 0;  // inclusive
  uint64_t last = 0;   // inclusive
};

// A Range header against a file of `size` bytes. Only one "bytes=" range is honoured;
// a header that does not parse, or asks for several ranges, means the whole file; a
// range that starts at or past the end cannot be met.
RangeRequest parse_range(std::string_view header, uint64_t size);

// The absolute path of a percent-encoded request path; nothing for a relative path,
// a bad escape or an encoded NUL.
std::optional<std::string> decode_file_path(std::string_view encoded);

// Whether a Host header names the server itself: its loopback address and port. A page
// whose name was made to point at 127.0.0.1 sends its own name there.
bool is_own_host(std::string_view host_header, uint16_t port);

struct FilePlan {
  int status = 403;  // 200, 206, 403, 404 or 416
  std::string path;
  std::string mime;
  uint64_t size = 0;    // of the whole file
  uint64_t offset = 0;  // first byte sent
  uint64_t length = 0;  // bytes sent
};

// What to answer for a request: admitted files only (403 otherwise), 404 when an
// admitted file cannot be read now.
FilePlan plan_file_reply(PlaybackScope& scope, std::string_view uri, std::string_view range_header);

}  // namespace velmora

#pragma once
// The page's own origin, velmora://app/: the embedded front-end files, every answer
// carrying the fixed content security policy.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.h"

namespace velmora {

inline constexpr std::string_view kAppScheme = "velmora";
inline constexpr std::string_view kAppOrigin = "velmora://app";

struct SchemeReply {
  int status = 200;
  std::string mime;
  std::string body;
};

// The script sources: 'self' and the hashes of index.html's inline scripts and of
// every embedded script file; nothing else may run.
Result<std::string> script_sources(std::span<const EmbeddedFile> files);
// The fixed policy; audio may come only from the local file server's origin.
std::string content_security_policy(std::string_view script_sources, std::string_view file_origin);

// The answer for a velmora:// address: the file, "/" meaning "/index.html"; 404 for
// another host or a path that is not embedded.
SchemeReply serve_app_uri(std::span<const EmbeddedFile> files, std::string_view uri);

// The texts of index.html's inline scripts, exactly as they stand between their tags.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace velmora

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
inline constexpr std::string_view kFileScheme = "velmora-file";

struct SchemeReply {
  int status = 200;
  std::string mime;
  std::string body;
};

// The policy, with the script hashes of index.html's inline scripts and of every
// embedded script file; nothing else may run.
Result<std::string> content_security_policy(std::span<const EmbeddedFile> files);

// The answer for a velmora:// address: the file, "/" meaning "/index.html"; 404 for
// another host or a path that is not embedded.
SchemeReply serve_app_uri(std::span<const EmbeddedFile> files, std::string_view uri);

// The texts of index.html's inline scripts, exactly as they stand between their tags.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace velmora

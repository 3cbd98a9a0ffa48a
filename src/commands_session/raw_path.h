#pragma once
// The page knows a path only as text: a name that is not UTF-8 reaches it with each
// stray byte as U+FFFD. These find the file such a text means.

#include <string>

namespace velmora {

// The path itself when something is there or it holds no U+FFFD; else the path
// whose components, made readable, read as the given ones (of several, the first by
// name); else the path itself.
std::string resolve_readable_path(const std::string& path);

}  // namespace velmora

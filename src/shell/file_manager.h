#pragma once
// Showing a path in the desktop's file manager: an existing item selected in its
// folder, or the folder of a missing one. Only folders are ever launched; the item
// itself never is, since it could be a script or a .desktop file.

#include <string>

#include "state/result.h"

namespace velmora {

// The freedesktop FileManager1 service on the session bus (ShowItems, ShowFolders),
// and when that fails the folder opened with its default handler. Blocks for a few
// seconds at most; a failure is GIO's own message.
Result<void> reveal_in_file_manager(const std::string& path);

}  // namespace velmora

#pragma once
// The folders this program fills itself, which a folder walk leaves out below the
// roots it was given: the backup root (its copies and moved-aside files scanned as
// music would be renamed and retagged themselves), and the output folders of copy mode
// (the settings' one, and the "Velmora" beside the originals) while they hold files the
// history says processing placed there, so the program's own output never comes back
// as new music.

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "state/settings.h"

namespace velmora {

struct AppState;

struct OwnFolders {
  std::set<std::pair<dev_t, ino_t>> left_out;
  std::string backup_root;  // with links resolved; empty when there is none

  // A folder met below a root, which the walk reaches without following links.
  bool leaves_out(const std::string& dir) const;
  // A path the user gave: the backup root or anything below it, however it is written.
  bool in_backups(const std::string& path) const;
};

// Reads the history once; a history that cannot be read leaves out only the backups.
OwnFolders own_folders(AppState& state, const Settings& settings);

}  // namespace velmora

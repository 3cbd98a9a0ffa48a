#pragma once
// Temporary copies an interrupted run or undo left behind: swept at start-up from the
// backup root (every batch, its replaced files included) and the output folder, and
// before each run and undo from the folders it will write to. A file some process (this
// one or another) is still writing holds its lock and is left alone.

#include <filesystem>
#include <vector>

#include "state/settings.h"

namespace velmora {

// The backup root, each batch folder in it and each batch's "reemplazados".
std::vector<std::filesystem::path> backup_sweep_folders(const std::filesystem::path& backup_root);

// Removes the regular files named exactly as temporary copies are, whose lock it takes
// without waiting; subfolders are not entered and every failure is ignored.
void sweep_temp_files(const std::vector<std::filesystem::path>& folders);

// At start-up: the backup root and the configured output folder.
void sweep_at_startup(const std::filesystem::path& data_dir, const Settings& settings);

}  // namespace velmora

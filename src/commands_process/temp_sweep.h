#pragma once
// Temporary copies an interrupted run or undo left behind: swept at start-up from the
// backup root (every batch, its replaced files included) and the output folder, and
// before each run and undo from the folders it will write to. Names this process is
// still working on are left alone.

#include <filesystem>
#include <vector>

#include "state/settings.h"

namespace velmora {

// The backup root, each batch folder in it and each batch's "reemplazados".
std::vector<std::filesystem::path> backup_sweep_folders(const std::filesystem::path& backup_root);

// Removes the files whose names start with the temporary prefix; subfolders are not
// entered and every failure is ignored.
void sweep_temp_files(const std::vector<std::filesystem::path>& folders);

// At start-up: the backup root and the configured output folder.
void sweep_at_startup(const std::filesystem::path& data_dir, const Settings& settings);

}  // namespace velmora

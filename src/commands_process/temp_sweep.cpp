/*
 * Start-up gathers the backup folders and, when one is set, the output folder, then reads each one
 * level deep and hands entries with a temporary name to remove_abandoned_temp. A listing error
 * ends only the folder being read.
 */
#include "commands_process/temp_sweep.h"

#include "commands_process/file_placement.h"
#include "commands_process/process_plan.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_directory follows links, so the second test keeps out linked folders, whose files may lie
    // outside the backup root.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) out.push_back(it->path());
  }
  return out;
}

}  // namespace

std::vector<fs::path> backup_sweep_folders(const fs::path& backup_root) {
  std::vector<fs::path> out = {backup_root};
  for (const fs::path& batch : subfolders(backup_root)) {
    out.push_back(batch);
    // Added without checking that it exists: the sweep fails to open a missing folder and goes on.
    out.push_back(batch / "reemplazados");
  }
  return out;
}

void sweep_temp_files(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (is_temp_file_name(it->path().filename().string())) remove_abandoned_temp(it->path());
    }
  }
}

void sweep_at_startup(const fs::path& data_dir, const Settings& settings) {
  std::vector<fs::path> folders = backup_sweep_folders(backup_root_of(settings, data_dir));
  if (auto output = set_folder(settings.output_dir)) folders.push_back(*output);
  sweep_temp_files(folders);
}

}  // namespace velmora

/*
 * Works out which folders a scan leaves out: the backup root and the folders copy mode filled.
 * own_folders gathers them once, as device and inode pairs plus the backup root's resolved path;
 * the walk then asks leaves_out about folders it meets, and in_backups is asked about each path
 * given. The first compares identity, so another spelling of the same folder matches; the second
 * compares resolved text, so it also covers what lies beneath the root.
 */
#include "commands_session/scan/own_folders.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "commands_process/process_plan.h"
#include "state/app_state.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct PlacedCopy {
  std::string original;
  std::string placed;
};

// Where copy mode placed the files it still answers for.
std::vector<PlacedCopy> placed_copies(AppState& state) {
  std::vector<PlacedCopy> out;
  auto db = state.task_db.lock();
  auto stmt = Statement::prepare(
      db->get(),
      "SELECT original_path, new_path FROM history WHERE status = 'ok' AND mode = 'copy'");
  if (!stmt) return out;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) return out;
    out.push_back({stmt->text(0), stmt->text(1)});
  }
}

// The folders copy mode made that still hold a file it placed: the settings' output
// folder, or a "Velmora" beside the original of one of its rows.
void add_output_folders(AppState& state, const Settings& settings, OwnFolders& own) {
  const auto setting = set_folder(settings.output_dir);
  const std::optional<FolderId> output = setting ? folder_id(*setting) : std::nullopt;
  std::map<fs::path, std::vector<PlacedCopy>> by_folder;
  for (PlacedCopy& copy : placed_copies(state)) {
    by_folder[fs::path(copy.placed).parent_path()].push_back(std::move(copy));
  }
  for (const auto& [folder, copies] : by_folder) {
    const std::optional<FolderId> id = folder_id(folder);
    if (!id || own.left_out.contains(*id)) continue;
    // `id` holds a value here, so an output folder that is unset or missing (nullopt) never equals
    // it.
    bool made_here = id == output;
    bool holds_one = false;
    for (const PlacedCopy& copy : copies) {
      made_here = made_here || folder == fs::path(copy.original).parent_path() / "Velmora";
      holds_one = holds_one || exists(copy.placed);
      // The two facts may come from different rows: one whose copy is gone can show the folder was
      // made here, while another's copy is still in it.
      if (made_here && holds_one) {
        own.left_out.insert(*id);
        break;
      }
    }
  }
}

}  // namespace

bool OwnFolders::leaves_out(const std::string& dir) const {
  if (left_out.empty()) return false;
  const std::optional<FolderId> id = folder_id(dir);
  return id && left_out.contains(*id);
}

bool OwnFolders::in_backups(const std::string& path) const {
  if (backup_root.empty()) return false;
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return false;
  const std::string_view p = buffer;
  const std::string& real = backup_root;
  // The slash test keeps siblings out: with root /a/b, /a/b/c is inside and /a/bc is not. The
  // index is in range because `p` starts with `real` and differs from it, so it is longer.
  return p == real || (p.starts_with(real) && (real == "/" || p[real.size()] == '/'));
}

OwnFolders own_folders(AppState& state, const Settings& settings) {
  OwnFolders own;
  const fs::path root = backup_root_of(settings, state.data_dir);
  char buffer[PATH_MAX];
  if (const auto id = folder_id(root); id && ::realpath(root.c_str(), buffer)) {
    own.left_out.insert(*id);
    own.backup_root = buffer;
  }
  add_output_folders(state, settings, own);
  return own;
}

}  // namespace velmora

#pragma once
// What processing settles for one track before it touches a file, and where the
// file ended. The tag writer reads the plan's tags, artwork and id3_version.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands_process/file_stamp.h"
#include "commands_process/run_paths.h"
#include "commands_session/tags/write_tags.h"
#include "state/records.h"
#include "state/settings.h"

namespace velmora {

struct ProcessPlan {
  std::filesystem::path original_path;
  std::string new_name;
  std::filesystem::path replaced_folder;  // backup root / batch id / "reemplazados"
  TagData tags;
  std::optional<std::filesystem::path> output_folder;
  std::optional<std::filesystem::path> backup_folder;  // in place with backups only
  ArtworkChange artwork;
  Id3Version id3_version = Id3Version::v23;
  OutputMode output_mode = OutputMode::copy;
  bool allow_overwrite = false;
  std::shared_ptr<RunPaths> run_paths;  // none outside a run
  // Told where an occupant of the destination is about to go, before it is moved, so
  // that an interruption never leaves a moved file without a record.
  std::function<void(const std::filesystem::path& aside)> note_move_aside;
  // Told what the tagged copy holds and the SHA-256 of the original it was copied from.
  std::function<void(const FileStamp& tagged, const std::string& original_sha256)> note_tagged;
  // Told the verified backup's exact name just before it takes it; a failure stops the
  // backup, so no backup stands that the history row does not know.
  std::function<Result<void>(const std::filesystem::path& backup)> note_backup;
  // Told the exact name just before the final rename; a failure stops the placement,
  // so no file takes a name that its history row does not know.
  std::function<Result<void>(const std::filesystem::path& target)> note_target;
  // What the scan saw of the file; no time: not scanned, nothing to compare.
  uint64_t scanned_size = 0;
  std::optional<int64_t> scanned_mtime_ns;
};

struct ProcessOutcome {
  std::filesystem::path new_path;
  std::optional<std::filesystem::path> backup_path;
  std::optional<std::filesystem::path> replaced_path;
  FileStamp placed;  // what now stands at new_path
};

struct Placement {
  std::filesystem::path target;
  std::optional<std::filesystem::path> replaced_path;
};

// The run values every track of one run shares.
struct RunValues {
  Settings settings;
  std::string batch_id;
  std::filesystem::path backup_root;
  bool allow_overwrite = false;
  std::shared_ptr<RunPaths> paths;
  // Set once a track of the run found the history locked: later tracks wait briefly.
  std::shared_ptr<std::atomic<bool>> history_blocked = std::make_shared<std::atomic<bool>>(false);
};

// Why a track may not be processed, or none; `new_name` gets the built name.
std::optional<std::string> skip_reason(const Track& track, const Settings& settings,
                                       std::string& new_name);

ArtworkChange artwork_change_of(const Track& track);

// A setting path that is present and not blank; the untrimmed text is the path.
std::optional<std::filesystem::path> set_folder(const std::optional<std::string>& setting);

// The backup_dir setting when present and not blank, else the data folder's "backups".
std::filesystem::path backup_root_of(const Settings& settings,
                                     const std::filesystem::path& data_dir);

ProcessPlan build_plan(const Track& track, const RunValues& run, std::string new_name);

}  // namespace velmora

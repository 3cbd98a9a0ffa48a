#pragma once
// History rows written ahead of the file work. A track stores its row before it
// touches a file, brings it up to date just before its final rename and settles it
// with the outcome; an undo marks its row before its file work. A row left in progress
// by a process that died is settled at the next start, by what the files hold.

#include <filesystem>
#include <optional>
#include <string>

#include "commands_process/history_store.h"

namespace velmora {

// What the work of a row in progress may have left, beyond its own columns.
struct WorkDetail {
  // The original as the track found it: an unchanged identity means untouched.
  std::optional<int64_t> dev, ino, size, mtime_ns;
  // Where an occupant of the destination was moved.
  std::optional<std::string> aside;
};

std::string work_detail_text(const WorkDetail& detail);
WorkDetail read_work_detail(const OptText& text);
// The original's identity now, for the detail; nothing recorded when it cannot be read.
WorkDetail original_identity(const std::filesystem::path& original);

// The note of an ok row whose destination's occupant was moved aside, before the path.
inline constexpr const char* kMovedAsideNote = "El archivo que ya existía se apartó a ";

inline constexpr const char* kInterruptedUnchanged =
    "El proceso se interrumpió antes de terminar; el archivo no cambió.";
inline constexpr const char* kInterruptedCheck =
    "El proceso se interrumpió; revisa estos archivos: ";

struct SettleCounts {
  int ok = 0;
  int failed = 0;
  int undone = 0;
  int left = 0;  // in progress and still left so: a live owner, or a write that failed
};

// Settles every row in progress whose owner is gone (never `own`'s). A write that fails
// leaves that row and the rest for the next start; nothing here throws.
SettleCounts settle_interrupted(sqlite3* db, const std::filesystem::path& data_dir,
                                const std::string& own);

}  // namespace velmora

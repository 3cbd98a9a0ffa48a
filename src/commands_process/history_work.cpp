#include "commands_process/history_work.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "commands_process/file_placement.h"
#include "commands_process/library_rows.h"
#include "commands_process/temp_sweep.h"
#include "commands_process/undo.h"
#include "state/process_lock.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A start never waits long on another program's lock: rows it cannot write now are
// settled by a later start.
constexpr int kSettleBusyMs = 200;

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The file at `path` holds what the row recorded there; rows from before the recorded
// content only say that something is there.
bool holds_recorded(const fs::path& path, const HistoryEntry& e) {
  if (!e.new_size || !e.new_sha256) return exists_followed(path);
  auto stamp = stamp_file(path);
  return stamp && static_cast<int64_t>(stamp->size) == *e.new_size &&
         stamp->sha256 == *e.new_sha256;
}

bool holds_digest(const fs::path& path, const OptText& sha256) {
  if (!sha256) return false;
  auto stamp = stamp_file(path);
  return stamp && stamp->sha256 == *sha256;
}

bool same_content(const fs::path& a, const fs::path& b) {
  auto sa = stamp_file(a);
  if (!sa) return false;
  auto sb = stamp_file(b);
  return sb && sa->size == sb->size && sa->sha256 == sb->sha256;
}

// By content once the tagged copy had read it; before that by identity, which only the
// process itself changes (a rename over it or its removal).
bool original_unchanged(const fs::path& original, const WorkDetail& d) {
  if (d.original_sha256) return holds_digest(original, d.original_sha256);
  if (!d.dev || !d.ino || !d.size || !d.mtime_ns) return true;  // nothing there to change
  struct stat st {};
  if (::stat(original.c_str(), &st) != 0) return false;
  return static_cast<int64_t>(st.st_dev) == *d.dev && static_cast<int64_t>(st.st_ino) == *d.ino &&
         static_cast<int64_t>(st.st_size) == *d.size && time_ns(st.st_mtim) == *d.mtime_ns;
}

// Two names of one file, as a link made before an unlink leaves them: two entries, not
// one path spelled twice (a file system that ignores case has one entry for both).
bool two_names_of_one_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_nlink >= 2 &&
         path_key(a) != path_key(b);
}

HistoryEntry check_these(HistoryEntry e, const std::vector<std::string>& paths) {
  std::string listed;
  for (const std::string& p : paths) {
    if (p.empty() || !entry_exists(p) || listed.find(p) != std::string::npos) continue;
    listed += (listed.empty() ? "" : ", ") + p;
  }
  e.status = "failed";
  e.error = kInterruptedCheck + (listed.empty() ? e.original_path : listed);
  return e;
}

HistoryEntry settled_ok(HistoryEntry e, const WorkDetail& d) {
  e.status = "ok";
  e.error.reset();
  if (d.aside) e.error = kMovedAsideNote + *d.aside;
  return e;
}

HistoryEntry settled_unchanged(HistoryEntry e) {
  e.status = "failed";
  e.error = kInterruptedUnchanged;
  e.new_path = e.original_path;
  e.new_name = e.original_name;
  e.backup_path.reset();
  e.new_size.reset();
  e.new_sha256.reset();
  return e;
}

HistoryEntry settle_processing(HistoryEntry e) {
  const WorkDetail d = read_work_detail(e.work_detail);
  const fs::path original = e.original_path;
  const fs::path placed = e.new_path;
  const std::vector<std::string> named = {e.original_path, e.new_path, e.backup_path.value_or(""),
                                          d.aside.value_or("")};
  const bool renamed = !same_file(placed, original);
  if (e.new_size && e.new_sha256 && holds_recorded(placed, e)) {
    // In place under a new name the original goes only after the new file stands, and
    // only while it holds exactly what the tagged copy read: an edit since is the user's.
    if (e.mode == "in_place" && renamed && entry_exists(original)) {
      if (!holds_digest(original, d.original_sha256)) return check_these(e, named);
      (void)remove_file(original);
    }
    return settled_ok(e, d);
  }
  // Something else at the exact target the row names: the placed file changed since
  // (or another file took the name), and no row may leave it unnamed.
  if (e.new_sha256 && renamed && entry_exists(placed)) return check_these(e, named);
  if (d.aside && entry_exists(*d.aside)) return check_these(e, named);
  if (!original_unchanged(original, d)) return check_these(e, named);
  // A backup of an original that did not change goes, as after a failure while running.
  if (e.backup_path && entry_exists(*e.backup_path)) {
    if (!same_content(*e.backup_path, original)) return check_these(e, named);
    (void)remove_file(*e.backup_path);
  }
  return settled_unchanged(e);
}

// In place without a backup the undo gives back the name by one rename, or, where
// RENAME_NOREPLACE is refused, by a link to the old name and the removal of the new one.
bool name_given_back(const HistoryEntry& e) {
  const fs::path original = e.original_path;
  const fs::path placed = e.new_path;
  // The undo had checked the file before it linked: only the removal is left, and
  // removing one of two names of one file loses nothing.
  if (two_names_of_one_file(placed, original)) return remove_file(placed).ok();
  return !same_file(placed, original) && !entry_exists(placed) && holds_recorded(original, e);
}

// An undo's file work is each step atomic but one: in place with a backup under a new
// name, the original comes back before the renamed file goes. That last step is
// finished here, as is the removal of the new name after a link; an undo that did
// nothing leaves the row ok.
HistoryEntry settle_undo(HistoryEntry e) {
  const fs::path original = e.original_path;
  const fs::path placed = e.new_path;
  const bool same = same_file(placed, original);
  bool done = false;
  if (e.mode == "copy") {
    done = !entry_exists(placed);
  } else if (e.mode == "in_place" && !e.backup_path) {
    done = name_given_back(e);
  } else if (e.mode == "in_place") {
    const fs::path backup = *e.backup_path;
    const bool restored = is_regular_file_followed(backup) && exists_followed(original) &&
                          same_content(original, backup);
    if (restored && !same && entry_exists(placed)) {
      if (!holds_recorded(placed, e)) return check_these(e, {e.original_path, e.new_path});
      (void)remove_file(placed);
    }
    done = restored && (same || !entry_exists(placed));
  }
  if (done) {
    e.status = "undone";
    e.error.reset();
    if (e.mode == "in_place" && !e.backup_path) e.error = kNameOnlyNote;
  }
  return e;
}

// The library row that goes with a settled row, as the work would have written it.
Result<void> write_library(sqlite3* db, const HistoryEntry& before, const HistoryEntry& after) {
  if (after.status == "undone") return delete_library_row(db, after.new_path);
  if (after.status != "ok" || *before.work_state != kWorkProcessing) return {};
  if (after.mode == "in_place") {
    if (auto deleted = delete_library_row(db, after.original_path); !deleted) return deleted;
  }
  return upsert_library_row(db, library_entry_of(after, read_work_detail(before.work_detail)));
}

Result<void> write_settled(sqlite3* db, const HistoryEntry& before, const HistoryEntry& after) {
  if (auto began = exec_sql(db, "BEGIN IMMEDIATE"); !began) return began;
  auto written = update_history(db, before.id, after);
  if (written) written = write_library(db, before, after);
  if (written) written = exec_sql(db, "COMMIT");
  if (!written) (void)exec_sql(db, "ROLLBACK");
  return written;
}

std::vector<HistoryEntry> rows_in_progress(sqlite3* db) {
  std::vector<HistoryEntry> rows;
  auto stmt = Statement::prepare(db, std::string("SELECT ") + HISTORY_COLUMNS + ", " +
                                         HISTORY_STAMP_COLUMNS +
                                         " FROM history WHERE work_state IS NOT NULL ORDER BY id");
  if (!stmt) return rows;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) return rows;
    auto row = read_history_row(*stmt);
    if (!row || !read_history_stamp(*stmt, *row)) continue;
    rows.push_back(std::move(row).value());
  }
}

// The folders a row's work writes its temporary copies in: the original's, the
// destination's, the backup's and the moved-aside occupant's.
void add_work_folders(const HistoryEntry& row, std::set<fs::path>& folders) {
  const WorkDetail d = read_work_detail(row.work_detail);
  for (const OptText& path :
       {OptText(row.original_path), OptText(row.new_path), row.backup_path, d.aside}) {
    if (!path) continue;
    const fs::path folder = fs::path(*path).parent_path();
    if (!folder.empty()) folders.insert(folder);
  }
}

}  // namespace

Result<HistoryEntry> settle_row(sqlite3* db, const HistoryEntry& row) {
  if (!row.work_state) return row;
  HistoryEntry settled =
      *row.work_state == kWorkUndoing ? settle_undo(row) : settle_processing(row);
  settled.work_state.reset();
  settled.work_owner.reset();
  settled.work_detail.reset();
  if (auto written = write_settled(db, row, settled); !written) return Error{written.error()};
  return settled;
}

SettleCounts settle_interrupted(sqlite3* db, const fs::path& data_dir, const std::string& own) {
  SettleCounts counts;
  std::set<fs::path> folders;
  try {
    sqlite3_busy_timeout(db, kSettleBusyMs);
    const std::vector<HistoryEntry> rows = rows_in_progress(db);
    std::map<std::string, bool> gone;
    bool writable = true;
    for (const HistoryEntry& row : rows) {
      const std::string owner = row.work_owner.value_or("");
      if (!writable || owner == own) {
        ++counts.left;
        continue;
      }
      auto known = gone.find(owner);
      if (known == gone.end()) known = gone.emplace(owner, lock_owner_gone(data_dir, owner)).first;
      if (!known->second) {
        ++counts.left;
        continue;
      }
      add_work_folders(row, folders);
      auto settled = settle_row(db, row);
      if (!settled) {
        std::fprintf(stderr, "historial: %s\n", settled.error().c_str());
        writable = false;
        ++counts.left;
        continue;
      }
      ++(settled->status == "ok"       ? counts.ok
         : settled->status == "undone" ? counts.undone
                                       : counts.failed);
    }
    sweep_temp_files({folders.begin(), folders.end()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "historial: %s\n", e.what());
  }
  sqlite3_busy_timeout(db, kTaskBusyMs);
  return counts;
}

}  // namespace velmora

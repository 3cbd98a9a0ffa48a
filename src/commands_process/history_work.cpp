#include "commands_process/history_work.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands_process/file_placement.h"
#include "commands_process/undo.h"
#include "state/process_lock.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A start never waits long on another program's lock: rows it cannot write now are
// settled by a later start.
constexpr int kSettleBusyMs = 200;

std::optional<int64_t> number_at(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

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

bool same_content(const fs::path& a, const fs::path& b) {
  auto sa = stamp_file(a);
  if (!sa) return false;
  auto sb = stamp_file(b);
  return sb && sa->size == sb->size && sa->sha256 == sb->sha256;
}

bool untouched(const fs::path& original, const WorkDetail& d) {
  if (!d.dev || !d.ino || !d.size || !d.mtime_ns) return true;  // nothing there to change
  struct stat st {};
  if (::stat(original.c_str(), &st) != 0) return false;
  return static_cast<int64_t>(st.st_dev) == *d.dev && static_cast<int64_t>(st.st_ino) == *d.ino &&
         static_cast<int64_t>(st.st_size) == *d.size && time_ns(st.st_mtim) == *d.mtime_ns;
}

HistoryEntry check_these(HistoryEntry e, std::vector<std::string> paths) {
  std::string listed;
  for (const std::string& p : paths) {
    if (p.empty() || !entry_exists(p) || listed.find(p) != std::string::npos) continue;
    listed += (listed.empty() ? "" : ", ") + p;
  }
  e.status = "failed";
  e.error = kInterruptedCheck + (listed.empty() ? e.original_path : listed);
  return e;
}

HistoryEntry settle_processing(HistoryEntry e) {
  const WorkDetail d = read_work_detail(e.work_detail);
  const fs::path original = e.original_path;
  const fs::path placed = e.new_path;
  if (e.new_size && e.new_sha256 && holds_recorded(placed, e)) {
    // In place under a new name the original goes only after the new file stands.
    if (e.mode == "in_place" && !same_file(placed, original) && entry_exists(original) &&
        untouched(original, d)) {
      (void)remove_file(original);
    }
    e.status = "ok";
    e.error.reset();
    if (d.aside) e.error = kMovedAsideNote + *d.aside;
    return e;
  }
  const bool moved_aside = d.aside && entry_exists(*d.aside);
  if (untouched(original, d) && !moved_aside) {
    e.status = "failed";
    e.error = kInterruptedUnchanged;
    e.new_path = e.original_path;
    e.new_name = e.original_name;
    e.backup_path.reset();
    e.new_size.reset();
    e.new_sha256.reset();
    return e;
  }
  return check_these(e, {e.original_path, e.new_path, e.backup_path.value_or(""),
                         d.aside.value_or("")});
}

// An undo's file work is each step atomic but one: in place with a backup under a new
// name, the original comes back before the renamed file goes. That last step is
// finished here; an undo that did nothing leaves the row ok.
HistoryEntry settle_undo(HistoryEntry e, bool& undone) {
  const fs::path original = e.original_path;
  const fs::path placed = e.new_path;
  const bool same = same_file(placed, original);
  bool done = false;
  if (e.mode == "copy") {
    done = !entry_exists(placed);
  } else if (e.mode == "in_place" && !e.backup_path) {
    done = !same && !entry_exists(placed) && holds_recorded(original, e);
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
  undone = done;
  if (done) {
    e.status = "undone";
    e.error.reset();
    if (e.mode == "in_place" && !e.backup_path) e.error = kNameOnlyNote;
  }
  return e;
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

}  // namespace

std::string work_detail_text(const WorkDetail& d) {
  nlohmann::json j = nlohmann::json::object();
  if (d.dev) j["dev"] = *d.dev;
  if (d.ino) j["ino"] = *d.ino;
  if (d.size) j["size"] = *d.size;
  if (d.mtime_ns) j["mtime_ns"] = *d.mtime_ns;
  // Paths are the file system's bytes: kept as a byte array, never as JSON text.
  if (d.aside) j["aside"] = std::vector<uint8_t>(d.aside->begin(), d.aside->end());
  return j.dump();
}

WorkDetail read_work_detail(const OptText& text) {
  WorkDetail d;
  if (!text) return d;
  const auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return d;
  d.dev = number_at(j, "dev");
  d.ino = number_at(j, "ino");
  d.size = number_at(j, "size");
  d.mtime_ns = number_at(j, "mtime_ns");
  if (auto it = j.find("aside"); it != j.end() && it->is_array()) {
    std::string path;
    for (const auto& b : *it) {
      if (b.is_number_unsigned()) path.push_back(static_cast<char>(b.get<uint8_t>()));
    }
    d.aside = path;
  }
  return d;
}

WorkDetail original_identity(const fs::path& original) {
  WorkDetail d;
  struct stat st {};
  if (::stat(original.c_str(), &st) != 0) return d;
  d.dev = static_cast<int64_t>(st.st_dev);
  d.ino = static_cast<int64_t>(st.st_ino);
  d.size = static_cast<int64_t>(st.st_size);
  d.mtime_ns = time_ns(st.st_mtim);
  return d;
}

SettleCounts settle_interrupted(sqlite3* db, const fs::path& data_dir, const std::string& own) {
  SettleCounts counts;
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
      bool undone = false;
      HistoryEntry settled =
          *row.work_state == kWorkUndoing ? settle_undo(row, undone) : settle_processing(row);
      settled.work_state.reset();
      settled.work_owner.reset();
      settled.work_detail.reset();
      if (auto written = update_history(db, row.id, settled); !written) {
        std::fprintf(stderr, "historial: %s\n", written.error().c_str());
        writable = false;
        ++counts.left;
        continue;
      }
      if (undone) {
        if (auto del = Statement::prepare(db, "DELETE FROM library WHERE path = ?1")) {
          del->bind(1, settled.new_path);
          (void)del->step();
        }
      }
      ++(settled.status == "ok" ? counts.ok : settled.status == "undone" ? counts.undone
                                                                           : counts.failed);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "historial: %s\n", e.what());
  }
  sqlite3_busy_timeout(db, kTaskBusyMs);
  return counts;
}

}  // namespace velmora

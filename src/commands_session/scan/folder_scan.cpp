#include "commands_session/scan/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "commands_session/raw_path.h"
#include "commands_session/scan/own_folders.h"
#include "commands_session/tags/read_tags.h"
#include "naming/file_name_builder.h"
#include "naming/utf8.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"
#include "state/ids.h"
#include "state/runtime.h"

namespace velmora {

namespace {

constexpr const char* kSupportedExtensions[] = {"mp3", "wav", "m4a", "aac", "aif", "flac", "aiff"};

std::string_view final_component(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The part after the last "." of the final component; none for ".mp3" or "..".
std::string_view extension_of(std::string_view path) {
  const std::string_view name = final_component(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  return name.substr(dot + 1);
}

// Linux paths keep their case: "Song.mp3" and "song.mp3" are two files, so the path's
// bytes are the key (two names that are not UTF-8 may read alike and still be two).
struct Collected {
  std::unordered_set<std::string> keys;
  std::vector<std::string> paths;
};

void collect_file(const std::string& path, Collected& out) {
  if (!is_supported_audio_file(path)) return;
  if (out.keys.insert(path).second) out.paths.push_back(path);
}

bool filtered_out(std::string_view name) {
  if (name.empty() || name.front() == '.') return true;
  const std::string lower = ascii_lower(name);
  return lower == "system volume information" || lower == "$recycle.bin";
}

struct Walk {
  const App& app;
  ScanThrottle& throttle;
  bool recursive;
  Collected& collected;
  const OwnFolders& own;

  void folder(const std::string& dir, int depth) {
    if (depth > 0 && own.leaves_out(dir)) return;
    emit_scan_progress(throttle, app, collected.paths.size(), dir);
    if (depth > 0 && !recursive) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;                                     // unreadable folders are skipped
    std::vector<std::pair<std::string, bool>> entries;  // name, is folder
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == ".." || filtered_out(name)) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat((dir + "/" + e->d_name).c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      // Links below the root, FIFOs, sockets and devices are never followed or read.
      if (type == DT_DIR || type == DT_REG) entries.emplace_back(e->d_name, type == DT_DIR);
    }
    ::closedir(d);
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    for (const auto& [name, is_folder] : entries) {
      if (is_folder)
        folder(prefix + name, depth + 1);
      else
        collect_file(prefix + name, collected);
    }
  }
};

Track new_track(const std::string& path, const std::string& pattern) {
  auto id = new_uuid();
  if (!id) throw std::runtime_error(id.error());
  Track t;
  TrackInfo& info = t.info;
  info.id = *id;
  set_track_path(t, path);
  info.ext = ascii_lower(extension_of(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    info.size = static_cast<uint64_t>(st.st_size);
    t.mtime_ns = time_ns(st.st_mtim);
  }
  auto read = read_tags(path);
  if (read) {
    info.existing = read->tags;
    info.proposed = read->tags;
    info.duration_secs = read->duration_secs;
    info.bitrate_kbps = read->bitrate_kbps;
    if (read->picture) {
      info.has_existing_artwork = true;
      info.artwork_source = "existing";
      t.artwork = std::move(read->picture);
    }
  } else {
    info.status = TrackStatus::failed;
    info.error = "No se pudo leer el archivo: " + read.error();
  }
  info.proposed_file_name = build_file_name(pattern, info.proposed, info.ext);
  return t;
}

// Reading the tags is most of a scan and each file's read stands alone: the files are
// read on several threads (also overlapping their waits on the disk), each new track
// kept at its place in the walk's order.
constexpr size_t kReaders = 8;
constexpr size_t kFilesPerReader = 16;

std::vector<Track> read_new_tracks(const std::vector<std::string>& paths,
                                   const std::string& pattern) {
  std::vector<Track> made(paths.size());
  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
      try {
        made[i] = new_track(paths[i], pattern);
      } catch (...) {
        std::lock_guard<std::mutex> g(failed);
        if (!failure) failure = std::current_exception();
        next.store(paths.size());
      }
    }
  };
  const size_t readers = std::clamp<size_t>(
      paths.size() / kFilesPerReader, 1,
      std::min<size_t>(kReaders, std::max(1u, std::thread::hardware_concurrency())));
  {
    std::vector<std::jthread> pool;
    for (size_t r = 1; r < readers; ++r) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return made;
}

}  // namespace

bool is_supported_audio_file(std::string_view path) {
  const std::string_view ext = extension_of(path);
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  const std::string lower = ascii_lower(ext);
  for (const char* known : kSupportedExtensions) {
    if (lower == known) return true;
  }
  return false;
}

void emit_scan_progress(ScanThrottle& throttle, const App& app, uint64_t found,
                        const std::string& current_dir) {
  const auto now = throttle.now();
  if (!current_dir.empty()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - throttle.last);
    if (elapsed.count() <= 80) return;
  }
  throttle.last = now;
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["found"] = found;
  payload["current_dir"] = current_dir;
  emit_event(app, "scan-progress", json_text(payload));
}

std::vector<TrackInfo> scan_folders(const App& app, const std::vector<std::string>& paths,
                                    bool recursive, ScanClock clock) {
  AppState& state = require_state(app);
  const Settings settings = settings_snapshot(state);
  const OwnFolders own = own_folders(state, settings);
  ScanThrottle throttle{clock, clock()};
  Collected collected;
  Walk walk{app, throttle, recursive, collected, own};
  for (const std::string& given : paths) {
    // The page sends text: a folder named in old bytes comes back as it read it.
    const std::string path = resolve_readable_path(given);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // missing or unreachable: ignored
    if (own.in_backups(path)) continue;
    if (S_ISREG(st.st_mode))
      collect_file(path, collected);
    else if (S_ISDIR(st.st_mode))
      walk.folder(path, 0);
  }
  emit_scan_progress(throttle, app, collected.paths.size(), "");

  std::unordered_set<std::string> in_session;
  {
    auto tracks = state.tracks.lock();
    for (const Track& t : *tracks) in_session.insert(file_path(t));
  }

  std::vector<std::string> new_paths;
  for (const std::string& path : collected.paths) {
    if (!in_session.contains(path)) new_paths.push_back(path);
  }
  std::vector<Track> fresh = read_new_tracks(new_paths, settings.naming_pattern);
  std::vector<TrackInfo> added;
  added.reserve(fresh.size());
  for (const Track& t : fresh) added.push_back(track_info_of(t));

  // Another scan may have added some of these files meanwhile: check again while
  // appending, so no file is in the session twice.
  std::vector<bool> kept(fresh.size(), false);
  bool any_kept = false;
  {
    auto tracks = state.tracks.lock();
    in_session.clear();
    for (const Track& t : *tracks) in_session.insert(file_path(t));
    // Grown as push_back would grow it, once: many small scans must not copy the
    // session every time.
    if (tracks->capacity() < tracks->size() + fresh.size())
      tracks->reserve(std::max(tracks->capacity() * 2, tracks->size() + fresh.size()));
    for (size_t i = 0; i < fresh.size(); ++i) {
      if (in_session.contains(file_path(fresh[i]))) continue;
      kept[i] = any_kept = true;
      tracks->push_back(std::move(fresh[i]));
    }
    if (any_kept) ++state.tracks_generation;
  }
  size_t k = 0;
  std::erase_if(added, [&kept, &k](const TrackInfo&) { return !kept[k++]; });
  return added;
}

void scan_paths(Call& call, std::vector<std::string> paths, bool recursive) {
  App& app = call.app();
  auto added = run_blocking([&] { return scan_folders(app, paths, recursive); });
  call.answer(std::move(added),
              [](std::vector<TrackInfo> infos) { return track_infos_json(std::move(infos)); });
}

}  // namespace velmora

/*
 * Reads and changes the session's track list, which sits in AppState behind one lock. Each command
 * finds tracks by id or by the path the page was shown, works under that lock and hands back
 * copies, so callers hold no reference into the list. Edits and removals also raise
 * tracks_generation before the lock is released. File checks, shell calls and events use values
 * copied out beforehand and run once the lock is free.
 */
#include "commands_session/session_commands.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "commands_session/artwork_commands.h"
#include "commands_session/raw_path.h"
#include "commands_session/track_edit.h"
#include "naming/file_name_builder.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::unordered_set<std::string> id_set(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

// The folder a missing path would live in; empty when the path names none.
fs::path parent_folder(const std::string& path) {
  fs::path p(path);
  if (!p.has_filename()) p = p.parent_path();  // "dir/missing/" lives in "dir"
  return p.parent_path();
}

}  // namespace

// Compares with the path as shown, not with file_path, since the two may differ for one track. The
// inner block frees the lock before resolve_readable_path is called for a path no track has.
std::string file_path_of(AppState& state, const std::string& shown) {
  {
    auto tracks = state.tracks.lock();
    for (const Track& t : *tracks) {
      if (t.info.path == shown) return file_path(t);
    }
  }
  return resolve_readable_path(shown);
}

std::vector<TrackInfo> get_tracks(AppState& state) {
  std::vector<TrackInfo> infos;
  auto tracks = state.tracks.lock();
  infos.reserve(tracks->size());
  for (const Track& t : *tracks) infos.push_back(track_info_of(t));
  return infos;
}

std::string get_tracks_json(AppState& state) {
  auto tracks = state.tracks.lock();
  return tracks_json(*tracks);
}

// Cleans the proposal before locking, then edits the one track with this id. An unknown id gives
// an error and leaves the generation as it was.
Result<TrackInfo> update_track(AppState& state, const std::string& id, const TagData& proposed) {
  // The settings copy comes first: the two locks are never held together.
  const std::string pattern = settings_snapshot(state).naming_pattern;
  TagData cleaned = clean_proposal(proposed);
  auto tracks = state.tracks.lock();
  for (Track& t : *tracks) {
    if (t.info.id != id) continue;
    // Raised for any track found, even when apply_proposal then reports no change.
    ++state.tracks_generation;
    // Moving inside the loop is sound because the matching pass returns right after. The file name
    // is rebuilt only when the proposal was applied, as it derives from those tags.
    if (apply_proposal(t, std::move(cleaned))) {
      t.info.proposed_file_name = build_file_name(pattern, t.info.proposed, t.info.ext);
    }
    return track_info_of(t);
  }
  return err(track_gone_text(id));
}

// Ids that match no track are ignored, and the generation goes up even if nothing was removed.
void remove_tracks(AppState& state, const std::vector<std::string>& ids) {
  const auto gone = id_set(ids);
  auto tracks = state.tracks.lock();
  std::erase_if(*tracks, [&](const Track& t) { return gone.contains(t.info.id); });
  ++state.tracks_generation;
}

void clear_session(AppState& state) {
  auto tracks = state.tracks.lock();
  tracks->clear();
  ++state.tracks_generation;
}

// Returns the tracks in session order, not in the order of ids. Repeated ids count once and
// unknown ones are skipped. Confirming twice goes through add_once again for the same source and
// note.
std::vector<TrackInfo> confirm_tracks(const App& app, AppState& state,
                                      const std::vector<std::string>& ids) {
  const auto chosen = id_set(ids);
  std::vector<TrackInfo> confirmed;
  {
    auto tracks = state.tracks.lock();
    for (Track& t : *tracks) {
      if (!chosen.contains(t.info.id)) continue;
      add_once(t.info.sources, "manual");
      add_once(t.info.notes, "Confirmada por ti antes de procesar");
      confirmed.push_back(track_info_of(t));
    }
  }
  for (const TrackInfo& info : confirmed) emit_track_updated(app, info);
  return confirmed;
}

Result<std::string> allow_playback(const App& app, AppState& state, const std::string& id) {
  std::optional<std::pair<std::string, std::string>> paths;  // as the page knows it, the file
  {
    auto tracks = state.tracks.lock();
    for (const Track& t : *tracks) {
      if (t.info.id == id) {
        paths.emplace(t.info.path, file_path(t));
        break;
      }
    }
  }
  // Still empty here means no track had the id. The two paths were copied so that the disk check
  // and the shell call need no lock.
  if (!paths) return err(track_gone_text(id));
  const auto& [shown, file] = *paths;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return err("El archivo ya no está en su sitio.");
  // Without its playback scope the shell is broken: unrecoverable.
  if (!app.shell().allow_file) throw std::logic_error("the shell registered no playback scope");
  // The shell admits the real file, while the page gets back the path it already knows.
  if (auto admitted = app.shell().allow_file(file); !admitted) return Error{admitted.error()};
  return shown;
}

Result<void> reveal_in_explorer(const App& app, AppState* state, const std::string& shown) {
  const std::string path = state ? file_path_of(*state, shown) : resolve_readable_path(shown);
  std::error_code ec;
  // With an error code passed, a failed check counts as missing instead of throwing. A missing
  // file is still handed to the shell as long as its folder exists.
  if (!fs::exists(path, ec)) {
    const fs::path folder = parent_folder(path);
    if (folder.empty() || !fs::is_directory(folder, ec)) {
      return err("No se encuentra «" + shown + "» ni su carpeta.");
    }
  }
  if (!app.shell().reveal) throw std::logic_error("the shell registered no file manager");
  return app.shell().reveal(path);
}

void cancel_job(AppState& state) {
  (void)state.cancel.exchange(true);
}

}  // namespace velmora

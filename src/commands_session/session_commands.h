#pragma once
// The session commands: list, edit, prune, empty and confirm the session's tracks,
// admit a track's file for playback, show a path in the file manager, ask a job
// to stop. All run inline on the main thread and answer at once.

#include <string>
#include <vector>

#include "state/records.h"
#include "state/result.h"

namespace velmora {

class App;
struct AppState;

std::vector<TrackInfo> get_tracks(AppState& state);
// The same list as JSON text, written under the lock without copying the records: a
// large session answers megabytes.
std::string get_tracks_json(AppState& state);
// A hand edit of the track's proposal; an edit that changes nothing leaves the track as it was.
Result<TrackInfo> update_track(AppState& state, const std::string& id, const TagData& proposed);
void remove_tracks(AppState& state, const std::vector<std::string>& ids);
void clear_session(AppState& state);
// Marks the tracks as confirmed by hand; emits their "track-updated" after unlocking.
std::vector<TrackInfo> confirm_tracks(const App& app, AppState& state,
                                      const std::vector<std::string>& ids);
// The track's path, once its file is admitted to the playback scope.
Result<std::string> allow_playback(const App& app, AppState& state, const std::string& id);
// The file a path the page sent means: a session track's own path when it is that
// track's path as the page knows it, else resolve_readable_path.
std::string file_path_of(AppState& state, const std::string& shown);
// Any path, in the session or not: an existing one selected in its folder, a missing
// one's folder opened. Without a state only the file system resolves the path.
Result<void> reveal_in_explorer(const App& app, AppState* state, const std::string& path);
void cancel_job(AppState& state);

}  // namespace velmora

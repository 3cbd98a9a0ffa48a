#pragma once
// The one shared record of the back end and the start-up hook that builds it.
// Lock rules: tracks, settings and db are taken for short steps, one at a time,
// never across a wait or an event; work copies out and writes back by track id.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identify/net/http_client.h"
#include "identify/net/request_gate.h"
#include "state/database.h"
#include "state/guarded.h"
#include "state/process_lock.h"
#include "state/records.h"
#include "state/settings.h"

namespace velmora {

class App;

struct AppState {
  Guarded<std::vector<Track>> tracks;
  Guarded<Settings> settings;
  // The inline commands' connection, with a short busy time-out: the window never
  // waits long on another program's lock, nor behind a task.
  Guarded<Database> db;
  // The tasks' own connection (processing, undo, the library list, the cache), which
  // may wait out another program's lock without holding up `db`.
  Guarded<Database> task_db;
  std::filesystem::path data_dir;
  // Held while the process lives; history rows in progress name it.
  ProcessLock process_lock;
  HttpClient client;
  ServiceUrls urls;
  RequestGate mb_gate;
  std::atomic<bool> cancel{false};
  std::atomic<bool> busy{false};
  // Texts for the user from start-up; written before the state is registered, taken
  // by the shell on the main thread.
  std::vector<std::string> startup_notices;
  // Raised under the tracks lock by every change of what the duplicate grouping reads
  // (tracks added or removed, ids, names, proposed tags, durations, fingerprints), so
  // work done outside the lock can tell whether the session moved meanwhile.
  std::atomic<uint64_t> tracks_generation{0};
};

// Shown once in the page after a damaged "velmora.db" was set aside.
extern const char* const kDamagedDatabaseNotice;

// The data folder: $XDG_DATA_HOME/com.velmora.app, else ~/.local/share/com.velmora.app.
Result<std::filesystem::path> resolve_data_dir();
// Creates the folder and its missing parents; folders made here get mode 0700.
Result<void> create_private_dir(const std::filesystem::path& dir);

// Reads "settings.json"; never fails (defaults, and for a file that does not read
// a line on standard error and a copy to "settings.corrupt.json").
Settings load_settings(const std::filesystem::path& data_dir);
// Writes "settings.json" through "settings.json.tmp", synced and renamed.
Result<void> store_settings(const std::filesystem::path& data_dir, const Settings& settings);

// The schema batch run at every start.
extern const char* const kSchemaSql;

// The start-up hook: data folder, settings, database, HTTP client; registers AppState.
Result<void> setup_app(App& app);

Settings settings_snapshot(AppState& state);
std::optional<Track> find_track(AppState& state, const std::string& id);
// The session track with this id, or null; call with the tracks lock held. Jobs look
// tracks up in session order, so the search starts at the one this thread found last:
// a 10,000-track run no longer compares every id for every step of every track.
Track* find_in_session(std::vector<Track>& tracks, std::string_view id);

}  // namespace velmora

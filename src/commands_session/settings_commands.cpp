/*
 * Loads, stores and previews the settings, keeping three places in step: the file in the data
 * folder, the copy in AppState and the proposed names of the session's tracks. A save passes
 * through them in that order and stops at the first failure, so a failed write changes neither
 * memory nor names.
 */
#include "commands_session/settings_commands.h"

#include "naming/file_name_builder.h"
#include "naming/utf8.h"
#include "state/app_state.h"

namespace velmora {

namespace {

constexpr const char* kDefaultPattern = "{artist} - {title}";

TagData preview_tags() {
  TagData tags;
  tags.title = "Santa Catarina";
  tags.artist = "Artista Ejemplo";
  tags.featured = "Invitado Ejemplo";
  tags.album = "Santa Catarina";
  tags.album_artist = "Artista Ejemplo";
  tags.genre = "Brazilian Funk";
  tags.year = "2024";
  tags.track_number = "1";
  tags.bpm = "130";
  tags.key = "Am";
  return tags;
}

Result<void> save_settings_file(const std::filesystem::path& data_dir, const Settings& settings) {
  // The folder must exist before the settings can be stored in it, so a failure here ends the
  // save.
  if (auto made = create_private_dir(data_dir); !made) return made;
  return store_settings(data_dir, settings);
}

void rename_session(AppState& state, const std::string& pattern) {
  auto tracks = state.tracks.lock();
  for (Track& t : *tracks) {
    t.info.proposed_file_name = build_file_name(pattern, t.info.proposed, t.info.ext);
  }
}

}  // namespace

Settings get_settings(AppState& state) {
  return settings_snapshot(state);
}

Result<Settings> save_settings(AppState& state, Settings settings) {
  // The settings came by value, so the file, the memory copy and the returned value all carry the
  // default in place of a blank pattern.
  if (is_blank(settings.naming_pattern)) settings.naming_pattern = kDefaultPattern;
  if (auto written = save_settings_file(state.data_dir, settings); !written) {
    return written.context("No se pudieron guardar los ajustes");
  }
  *state.settings.lock() = settings;
  // The settings lock lived only for the assignment above, so the tracks lock is taken here with
  // no other held.
  rename_session(state, settings.naming_pattern);
  return settings;
}

std::string preview_name(std::string_view pattern) {
  return build_file_name(pattern, preview_tags(), "mp3").value_or("\u2014");
}

}  // namespace velmora

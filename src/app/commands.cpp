/*
 * Binds the named commands to the functions that do the work. A body takes what it needs from the
 * `Call`, stops as soon as a read comes back empty, since the call has then been answered, and
 * otherwise turns the outcome into JSON text. The order of the reads decides which refusal the
 * page sees when several things are wrong. Outcomes of type `Result` go through `answer`, which
 * picks the value or the error text; plain values go straight to `answer_json`.
 */
#include "app/commands.h"

#include "app/call.h"
#include "commands_analyze/analyze_tracks.h"
#include "commands_analyze/candidates.h"
#include "commands_process/history_commands.h"
#include "commands_process/process_job.h"
#include "commands_process/undo.h"
#include "commands_session/artwork_commands.h"
#include "commands_session/scan/folder_scan.h"
#include "commands_session/session_commands.h"
#include "commands_session/settings_commands.h"
#include "identify/service_status.h"
#include "state/app.h"
#include "state/app_state.h"

namespace velmora {

namespace {

// Quotes and escapes plain text as a JSON value, since `answer_json` sends its text on unchanged:
// `a"b` becomes `"a\"b"`.
std::string json_string(const std::string& text) {
  return json_text(nlohmann::json(text));
}

}  // namespace

void cmd_get_tracks(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  c.answer_json(get_tracks_json(*s));
}

void cmd_update_track(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  auto proposed = c.tag_data("proposed");
  if (!proposed) return;
  c.answer(update_track(*s, *id, *proposed), track_info_json);
}

void cmd_remove_tracks(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  auto ids = c.texts("ids");
  if (!ids) return;
  // Returns nothing to check, so the page gets null whether or not the ids were in the session.
  remove_tracks(*s, *ids);
  c.answer_null();
}

void cmd_clear_session(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  clear_session(*s);
  c.answer_null();
}

void cmd_confirm_tracks(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  auto ids = c.texts("ids");
  if (!ids) return;
  c.answer_json(track_infos_json(confirm_tracks(c.app(), *s, *ids)));
}

void cmd_allow_playback(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  c.answer(allow_playback(c.app(), *s, *id), json_string);
}

void cmd_reveal_in_explorer(Call& c) {
  auto path = c.text("path");
  if (!path) return;
  // Passes the state pointer as it is, null included, instead of going through `c.state()`. A
  // missing state is therefore not refused here but left to `reveal_in_explorer`.
  c.answer(reveal_in_explorer(c.app(), app_state(c.app()), *path));
}

void cmd_cancel_job(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  cancel_job(*s);
  c.answer_null();
}

void cmd_clear_artwork(Call& c) {
  auto* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  c.answer(clear_artwork(*s, *id), track_info_json);
}

void cmd_get_settings(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  c.answer_json(write_settings_compact(get_settings(*s)));
}

void cmd_save_settings(Call& c) {
  AppState* s = c.state();
  if (!s) return;
  auto settings = c.settings("settings");
  if (!settings) return;
  // The answer is the settings `save_settings` returns, not an echo of the argument.
  c.answer(save_settings(*s, std::move(*settings)), write_settings_compact);
}

void cmd_preview_name(Call& c) {
  auto pattern = c.text("pattern");
  if (!pattern) return;
  c.answer_json(json_string(preview_name(*pattern)));
}

void cmd_get_history(Call& c) {
  auto* s = c.state();
  if (!s) return;
  c.answer(get_history(*s), history_list_json);
}

void cmd_forget_missing(Call& c) {
  auto* s = c.state();
  if (!s) return;
  // The count is sent as a bare JSON number, so 3 becomes `3` without quotes.
  c.answer(forget_missing(*s), [](uint64_t n) { return std::to_string(n); });
}

void cmd_scan_paths(Call& c) {
  auto paths = c.texts("paths");
  if (!paths) return;
  const auto recursive = c.boolean("recursive");
  if (!recursive) return;
  // The call itself is handed over, and the answer is left to `scan_paths`; nothing is answered
  // here after it returns.
  scan_paths(c, std::move(*paths), *recursive);
}

void cmd_set_artwork_from_file(Call& c) {
  auto id = c.text("id");
  if (!id) return;
  auto path = c.text("path");
  if (!path) return;
  // The file is read before the state is asked for, so an unreadable picture is reported first and
  // the session is not touched.
  auto artwork = read_artwork_file(*path);
  if (!artwork) return c.answer_error(artwork.error());
  auto* s = c.state();
  if (!s) return;
  c.answer(set_manual_artwork(*s, *id, std::move(*artwork)), track_info_json);
}

void cmd_get_artwork(Call& c) {
  auto* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  auto thumb = c.boolean("thumb");
  if (!thumb) return;
  // An empty optional is a success and is answered as JSON null; a failure still goes out as an
  // error text.
  c.answer(get_artwork(*s, *id, *thumb), [](std::optional<std::string> url) {
    return url ? json_text(nlohmann::json(*url)) : std::string("null");
  });
}

void cmd_get_library(Call& c) {
  auto* s = c.state();
  if (!s) return;
  c.answer(get_library(*s), library_list_json);
}

void cmd_analyze_tracks(Call& c) {
  auto* s = c.state();
  if (!s) return;
  auto ids = c.texts("ids");
  if (!ids) return;
  // Null means that the job was accepted or that there was nothing to analyze, not that the
  // analysis is finished. Progress and the end arrive later as events; a job already running gives
  // an error at once.
  c.answer(analyze_tracks(c.app(), *s, *ids));
}

void cmd_search_candidates(Call& c) {
  auto* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  auto query = c.text("query");
  if (!query) return;
  c.answer(search_candidates(*s, *id, *query), candidates_json);
}

void cmd_apply_candidate(Call& c) {
  auto* s = c.state();
  if (!s) return;
  auto id = c.text("id");
  if (!id) return;
  auto mbid = c.text("mbid");
  if (!mbid) return;
  c.answer(apply_candidate(c.app(), *s, *id, *mbid), track_info_json);
}

void cmd_service_status(Call& c) {
  if (!c.state()) return;
  c.answer_json(service_status_json(service_status(*c.state())));
}

void cmd_process_tracks(Call& c) {
  // The arguments are read once here to check them and again below to use them. Reading leaves the
  // request unchanged, so the second read finds the same values. The `||` chain stops at the first
  // refusal.
  if (!c.state() || !c.texts("ids") || !c.boolean("allowOverwrite")) return;
  c.answer(process_tracks(c.app(), *c.state(), *c.texts("ids"), *c.boolean("allowOverwrite")));
}

void cmd_undo_entry(Call& c) {
  // Tests the optional, not the number, so an entry id of 0 passes this check.
  if (!c.state() || !c.integer("entryId")) return;
  c.answer(undo_entry(*c.state(), *c.integer("entryId")), history_entry_json);
}

}  // namespace velmora

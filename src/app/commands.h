#pragma once
// The glue between the command table and the bodies: each reads the command's
// arguments in the table's order, runs the body and answers.

namespace velmora {

class Call;

void cmd_get_tracks(Call& call);
void cmd_update_track(Call& call);
void cmd_remove_tracks(Call& call);
void cmd_clear_session(Call& call);
void cmd_confirm_tracks(Call& call);
void cmd_allow_playback(Call& call);
void cmd_reveal_in_explorer(Call& call);
void cmd_cancel_job(Call& call);
void cmd_clear_artwork(Call& call);
void cmd_get_settings(Call& call);
void cmd_save_settings(Call& call);
void cmd_preview_name(Call& call);
void cmd_get_history(Call& call);
void cmd_forget_missing(Call& call);
void cmd_scan_paths(Call& call);
void cmd_set_artwork_from_file(Call& call);
void cmd_get_artwork(Call& call);
void cmd_get_library(Call& call);
void cmd_analyze_tracks(Call& call);
void cmd_search_candidates(Call& call);
void cmd_apply_candidate(Call& call);
void cmd_service_status(Call& call);
void cmd_process_tracks(Call& call);
void cmd_undo_entry(Call& call);

}  // namespace velmora

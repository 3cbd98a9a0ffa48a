/*
 * Takes one track through identification: it is marked and copied under the session lock, the copy
 * is analysed, compared and perhaps searched online without holding that lock here, and the result
 * is written back by id. An IdentifyOutcome gathers values, sources and notes on the way; the
 * closing notes come last because they judge what the earlier steps left in it. Job counters move
 * only for tracks that got past the start.
 */
#include "identify/identify_track.h"

#include <sys/stat.h>

#include "identify/fingerprint/fingerprint.h"
#include "identify/online/identify_online.h"
#include "naming/file_name_builder.h"
#include "naming/tag_checks.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"

namespace velmora {

namespace {

// The audio analysis, or its error text; a dead analysis task is an internal failure.
struct Analysis {
  std::optional<Fingerprint> fingerprint;
  std::string error;
};

Analysis analyse(const App& app, const std::string& path) {
  Result<Result<Fingerprint>> task = analyze_audio_task(path, app);
  // The outer Result fails when the task itself broke, the inner one when the audio could not be
  // analysed.
  if (!task) return {std::nullopt, "fallo interno: " + task.error()};
  if (!*task) return {std::nullopt, task->error()};
  return {std::move(**task), {}};
}

bool file_missing(const std::string& path) {
  struct stat st {};
  // Any failure of stat counts as missing, and a symbolic link is judged by its target.
  return ::stat(path.c_str(), &st) != 0;
}

// Only working leaves the caller's copy filled; gone means the id was not in the session.
enum class Start { cancelled, gone, working };

// Marks the track analyzing and copies it out; with the cancel flag set it goes back to
// pending instead.
Start start_track(const App& app, AppState& state, const std::string& id, Track& copy) {
  std::optional<TrackInfo> info;
  Start start = Start::gone;
  {
    auto tracks = state.tracks.lock();
    if (Track* found = find_in_session(*tracks, id)) {
      Track& t = *found;
      if (state.cancel.load()) {
        t.info.status = TrackStatus::pending;
        start = Start::cancelled;
      } else {
        t.info.status = TrackStatus::analyzing;
        t.info.error.reset();
        copy = clone_track(t);
        start = Start::working;
      }
      info = track_info_of(t);
    }
    if (!info && state.cancel.load()) start = Start::cancelled;
  }
  // Sent after the block has released the lock, from info copied out under it.
  if (info) emit_track_updated(app, *info);
  return start;
}

// Looks the track up again because the list may have changed during the analysis; when it is gone
// the outcome is dropped and nullopt returned.
std::optional<TrackInfo> write_back(AppState& state, const std::string& id, bool missing,
                                    IdentifyOutcome outcome,
                                    const std::optional<Features>& features,
                                    const std::string& pattern) {
  auto tracks = state.tracks.lock();
  ++state.tracks_generation;
  if (Track* found = find_in_session(*tracks, id)) {
    Track& t = *found;
    if (missing) {
      t.info.status = TrackStatus::failed;
      t.info.error = "El archivo ya no existe en su carpeta.";
      return track_info_of(t);
    }
    // Taken from the live track, not the working copy, so edits made while the analysis ran count
    // too. It is saved before apply_identification, and keep_hand_edits follows both filling steps
    // so that it has the last word.
    const TagData by_hand = t.info.proposed;
    apply_identification(std::move(outcome), t);
    fill_bpm_key(t, features);
    keep_hand_edits(t, by_hand);
    t.info.status = TrackStatus::ready;
    t.info.error.reset();
    t.info.proposed_file_name = build_file_name(pattern, t.info.proposed, t.info.ext);
    return track_info_of(t);
  }
  return std::nullopt;
}

// The web search and its scoring go by the artist and title the user set by hand, in
// place of what the tags and the name say; readings that then say the same go.
SourceComparison with_hand_edits(SourceComparison comparison, const Track& track) {
  const bool artist = track.hand_set.test(tag_field_index(&TagData::artist));
  const bool title = track.hand_set.test(tag_field_index(&TagData::title));
  if (!artist && !title) return comparison;
  const auto by_hand = [&](SourceReading& r) {
    if (artist) r.artist = track.info.proposed.artist;
    if (title) r.title = track.info.proposed.title;
  };
  SeenPairs seen;
  std::vector<SourceReading> readings;
  for (SourceReading& r : comparison.readings) {
    by_hand(r);
    // With the artist set to C, readings A - X and B - X both become C - X and only the first
    // stays.
    if (insert_seen_pair(seen, r.artist, r.title)) readings.push_back(std::move(r));
  }
  comparison.readings = std::move(readings);
  by_hand(comparison.best);
  return comparison;
}

}  // namespace

void finish_outcome_notes(IdentifyOutcome& outcome, bool ambiguous, const TagsVerdict& tags) {
  const bool musicbrainz = contains(outcome.sources, "musicbrainz");
  if (ambiguous && !musicbrainz) {
    outcome.notes.push_back("No está claro qué parte es el artista y cuál el título.");
    // The cap comes before the notes on confidence: an ambiguous medium drops to low, gets the
    // order note and the low note, and no longer qualifies for the medium note below. None stays
    // none.
    if (outcome.confidence > Confidence::low) outcome.confidence = Confidence::low;
  }
  if (outcome.confidence == Confidence::none) {
    outcome.notes.push_back("No se pudo identificar. El archivo no se tocará salvo que lo edites.");
  } else if (outcome.confidence == Confidence::low) {
    outcome.notes.push_back(
        "No identificada: se conservan los datos del archivo. Revísala a mano.");
  }
  if (tags.state != TagsState::usable && outcome.confidence == Confidence::medium &&
      !contains(outcome.sources, "acoustid") && !musicbrainz) {
    outcome.notes.push_back("Artista y título deducidos del nombre del archivo.");
  }
}

void identify_track(const App& app, const std::string& id, JobCounters& counters) {
  AppState& state = require_state(app);
  Track track;
  // A cancelled or vanished track leaves the counters alone and sends no progress.
  if (start_track(app, state, id, track) != Start::working) return;
  const std::string current = track.info.file_name;
  const Settings settings = settings_snapshot(state);

  const Analysis analysis = analyse(app, file_path(track));
  // Checked after the analysis, so a file removed while it ran is noticed as well.
  const bool missing = file_missing(file_path(track));
  std::optional<Features> features;
  if (analysis.fingerprint) features = analysis.fingerprint->features;

  const SourceComparison comparison = compare_sources(track, settings.title_case);
  IdentifyOutcome outcome;
  initial_outcome(comparison, track, settings, outcome);
  outcome.duration_secs = track.info.duration_secs;
  if (!outcome.duration_secs && analysis.fingerprint) {
    outcome.duration_secs = analysis.fingerprint->duration_secs;
  }
  if (analysis.fingerprint) {
    outcome.fingerprint = analysis.fingerprint->compressed;
    outcome.fingerprint_raw = analysis.fingerprint->raw;
  } else {
    // A failed analysis alone does not fail the track: it goes on by tags and file name and can
    // still end ready.
    outcome.notes.push_back("No se pudo calcular la huella de audio: " + analysis.error);
  }
  if (!settings.online_consent) {
    outcome.notes.push_back("Identificación online desactivada: activa el permiso en Ajustes.");
  } else {
    // Only the online search gets the hand edits; comparison itself stays as read for the closing
    // notes.
    identify_online(app, outcome, with_hand_edits(comparison, track), track, settings,
                    analysis.fingerprint);
  }
  finish_outcome_notes(outcome, comparison.parse.ambiguous, comparison.tags);

  const std::optional<TrackInfo> info =
      write_back(state, id, missing, std::move(outcome), features, settings.naming_pattern);
  if (info) {
    if (info->status == TrackStatus::failed)
      counters.failed.fetch_add(1);
    else
      counters.ok.fetch_add(1);
    emit_track_updated(app, *info);
  }
  // done grows even when the track vanished before write_back, so ok plus failed can be less than
  // done. fetch_add gives the old value, hence the 1.
  const uint64_t done = counters.done.fetch_add(1) + 1;
  emit_progress(
      app, "analyze-progress",
      JobProgress{done, counters.total, current, counters.ok.load(), counters.failed.load()});
}

}  // namespace velmora

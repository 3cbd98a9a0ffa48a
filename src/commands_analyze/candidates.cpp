/*
 * Turns a text query into a list of MusicBrainz recordings, and later turns the id of one of them
 * into a track's new proposal. The two steps share no search results: applying looks the recording
 * up again by its id. Both take a settings snapshot and refuse without online consent before any
 * request. Applying then works on a copy of the track and writes to the shared list only at the
 * end, under its lock. Failures come back as Spanish text.
 */
#include "commands_analyze/candidates.h"

#include "identify/musicbrainz/mb_client.h"
#include "identify/online/cover_step.h"
#include "identify/outcome.h"
#include "identify/proposal.h"
#include "identify/source_comparison.h"
#include "naming/file_name_builder.h"
#include "naming/utf8.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/events.h"

namespace velmora {

namespace {

constexpr const char* kGone = "La canción ya no está en la lista";
constexpr const char* kChosen = "Elegido a mano en MusicBrainz";

MbContext mb_of(AppState& state) {
  return MbContext{state.client, state.mb_gate, state.urls.musicbrainz, &state.task_db};
}

// An absent text becomes JSON null, so the key is still present in the item.
nlohmann::ordered_json opt(const OptText& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// The album stays empty when the recording has no releases or none is picked; a missing score
// reads as 0, the same as a real 0.
Candidate candidate_of(const Recording& r) {
  Candidate c;
  c.artist = artist_credit_text(r.artist_credit);
  c.title = r.title;
  if (r.releases) {
    if (const Release* best = pick_best_release(*r.releases)) c.album = best->title;
  }
  c.year = recording_first_date(r);
  c.mbid = r.id;
  c.score = r.score.value_or(0);
  return c;
}

// A typed query returns before the track is looked up, so it works even for an id no longer
// listed. The second trim drops the joining space when one part is missing: no artist and title
// "Luna" give "Luna", and neither gives the error.
Result<std::string> search_text(AppState& state, const std::string& id, const std::string& query) {
  std::string text(trim_ws(query));
  if (!text.empty()) return text;
  const std::optional<Track> track = find_track(state, id);
  if (!track) return err(kGone);
  const TagData& p = track->info.proposed;
  text = trim_ws(p.artist.value_or("") + " " + p.title.value_or(""));
  if (text.empty()) return err("Escribe un artista o un título");
  return text;
}

// Confidence is high whatever score the search gave, and the basis holds the manual choice alone,
// while the sources already on the track are kept.
IdentifyOutcome chosen_outcome(const Track& track) {
  IdentifyOutcome o;
  o.proposed = track.info.proposed;
  o.sources = track.info.sources;
  o.match_basis = {kChosen};
  o.confidence = Confidence::high;
  o.duration_secs = track.info.duration_secs;
  o.fingerprint = track.fingerprint;
  o.fingerprint_raw = track.fingerprint_raw;
  return o;
}

}  // namespace

std::string candidates_json(const std::vector<Candidate>& candidates) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Candidate& c : candidates) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["artist"] = c.artist;
    item["title"] = c.title;
    item["album"] = opt(c.album);
    item["year"] = opt(c.year);
    item["mbid"] = c.mbid;
    item["score"] = c.score;
    list.push_back(std::move(item));
  }
  return json_text(list);
}

Result<std::vector<Candidate>> search_candidates(AppState& state, const std::string& id,
                                                 const std::string& query) {
  const Settings settings = settings_snapshot(state);
  if (!settings.online_consent) {
    return err("Activa la identificación online en Ajustes para buscar en MusicBrainz.");
  }
  if (!settings.use_musicbrainz) return err("MusicBrainz está desactivado en Ajustes.");
  Result<std::string> text = search_text(state, id, query);
  if (!text) return err(text.error());
  // Lucene gives characters such as ":" and "(" a meaning of their own, so the text is escaped to
  // be searched literally.
  auto found = mb_search_recordings(mb_of(state), escape_lucene(*text), 8);
  if (!found) return err(net_error_text(found.error()));
  std::vector<Candidate> out;
  for (const Recording& r : *found) out.push_back(candidate_of(r));
  return out;
}

Result<TrackInfo> apply_candidate(const App& app, AppState& state, const std::string& id,
                                  const std::string& mbid) {
  const Settings settings = settings_snapshot(state);
  if (!settings.online_consent) return err("Activa la identificación online en Ajustes.");
  const std::optional<Track> track = find_track(state, id);
  if (!track) return err(kGone);
  auto recording = mb_lookup_recording(mb_of(state), mbid);
  if (!recording) return err(net_error_text(recording.error()));

  const SourceComparison comparison = compare_sources(*track, settings.title_case);
  IdentifyOutcome outcome = chosen_outcome(*track);
  // The recording's own title, with no version of the file added to it.
  SourceReading reading = comparison.best;
  reading.version.reset();
  reading.remixer.reset();
  proposal_from_recording(outcome, *track, *recording, reading, comparison, settings.default_genre);
  push_unique(outcome.sources, "musicbrainz");
  push_unique(outcome.sources, "manual");
  outcome.notes.push_back(std::string(kChosen) + ".");
  fetch_cover_step(app, outcome, *track, *recording, settings);

  // Filled under the lock and announced after its release. Still empty after the loop means the
  // track left the list while the requests ran.
  std::optional<TrackInfo> info;
  {
    auto tracks = state.tracks.lock();
    for (Track& t : *tracks) {
      if (t.info.id != id) continue;
      ++state.tracks_generation;
      // The outcome is moved from here, which is sound only because the loop stops at the first
      // match.
      apply_identification(std::move(outcome), t);
      // The user chose this recording: it replaces the fields they had set by hand.
      t.hand_set.reset();
      // Follows apply_identification so that this status is the final one; a track already done
      // stays done.
      if (t.info.status != TrackStatus::done) t.info.status = TrackStatus::ready;
      // Built last, since it reads the proposal just stored.
      t.info.proposed_file_name =
          build_file_name(settings.naming_pattern, t.info.proposed, t.info.ext);
      info = track_info_of(t);
      break;
    }
  }
  if (!info) return err(kGone);
  emit_track_updated(app, *info);
  return *info;
}

}  // namespace velmora

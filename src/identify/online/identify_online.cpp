/*
 * Looks a track up online and, when a match is good enough, rewrites the proposal in the outcome.
 * One Run carries the state through the steps: the fingerprint gives a pick, the pick is looked up
 * in MusicBrainz, and a text search follows only if that gave no match. judge then sets the
 * confidence and applies or rejects the match, while explain_no_match covers the case without one.
 * Failures of the lookups and searches become notes for the user rather than errors to the caller.
 */
#include "identify/online/identify_online.h"

#include <algorithm>
#include <cmath>

#include "identify/acoustid/acoustid.h"
#include "identify/musicbrainz/mb_client.h"
#include "identify/online/cover_step.h"
#include "identify/proposal.h"
#include "identify/scoring/acoustid_pick.h"
#include "identify/scoring/candidate_rank.h"
#include "identify/scoring/similarity.h"
#include "naming/utf8.h"
#include "state/app.h"
#include "state/app_state.h"

namespace velmora {

namespace {

constexpr size_t kMaxSearches = 3;

struct Match {
  ScoredCandidate candidate;
  bool from_acoustid = false;
};

// One run of the stage: what it found so far, and where it writes.
struct Run {
  const App& app;
  AppState& state;
  IdentifyOutcome& outcome;
  const SourceComparison& comparison;
  const Track& track;
  const Settings& settings;
  std::optional<AcoustIdPick> pick;
  std::optional<Match> match;
  std::optional<ScoredCandidate> nearest;

  MbContext mb() const {
    return MbContext{state.client, state.mb_gate, state.urls.musicbrainz, &state.task_db};
  }
  void note(std::string text) { outcome.notes.push_back(std::move(text)); }
};

bool present(const OptText& text) {
  return text && !is_blank(*text);
}

std::string percent(double measure) {
  return std::to_string(round_half_away(measure * 100.0));
}

uint32_t acoustid_duration(double secs) {
  // Clamped before the cast, since converting a double outside the range of uint32_t is undefined;
  // 215.6 s is sent as 216.
  const double rounded = std::round(std::clamp(secs, 0.0, 4294967295.0));
  return static_cast<uint32_t>(rounded);
}

void ask_acoustid(Run& run, const std::optional<Fingerprint>& analysis) {
  const std::string key = acoustid_key(run.settings.acoustid_key);
  // A missing key, fingerprint or duration skips the lookup without a note, just as the setting
  // does.
  if (!run.settings.use_acoustid || key.empty() || !analysis || !run.outcome.duration_secs) return;
  auto results =
      acoustid_lookup(run.state.client, run.state.urls.acoustid, key, analysis->compressed,
                      acoustid_duration(*run.outcome.duration_secs), &run.state.task_db);
  if (results) {
    run.pick = pick_acoustid_recording(*results, run.comparison.readings);
  } else if (results.error().kind == AcoustIdErrorKind::invalid_key) {
    run.note("La clave de AcoustID no es válida: revísala en Ajustes.");
  } else {
    run.note(acoustid_error_text(results.error()));
  }
  // A lookup can succeed and still give no pick, so the source is credited only when there is one.
  if (run.pick) push_unique(run.outcome.sources, "acoustid");
}

// Without MusicBrainz only a confident fingerprint changes the proposal.
void fingerprint_only(Run& run) {
  if (!run.pick || run.pick->score < 0.85) return;
  IdentifyOutcome& o = run.outcome;
  o.proposed.title = run.pick->title;
  // The title is always replaced, but a pick without an artist leaves the proposed artist as it
  // was.
  if (run.pick->artist) o.proposed.artist = run.pick->artist;
  o.confidence = Confidence::medium;
  MatchMeasures measures;
  measures.acoustid_score = run.pick->score;
  MatchBasis basis = compare_metadata_lines(measures);
  o.match_score = basis.score;
  o.match_basis = std::move(basis.lines);
  run.note("Identificada solo por la huella (MusicBrainz desactivado): revísala.");
}

// The reading that fits the recording best; a later reading wins a tie.
const SourceReading& closest_reading(const Recording& r,
                                     const std::vector<SourceReading>& readings) {
  const std::string credit = artist_credit_text(r.artist_credit);
  // The readings must not be empty, since front() is taken unchecked. Title and artist fits are
  // added: 0.9 + 0.2 loses to 0.8 + 0.7. A missing field adds 0.
  const SourceReading* best = &readings.front();
  double best_fit = -1.0;
  for (const SourceReading& g : readings) {
    const double fit = (g.title ? similarity(*g.title, r.title) : 0.0) +
                       (g.artist ? similarity_loose(*g.artist, credit) : 0.0);
    if (fit >= best_fit) {
      best = &g;
      best_fit = fit;
    }
  }
  return *best;
}

void look_up_pick(Run& run) {
  if (!run.pick || run.pick->score < 0.5) return;
  auto recording = mb_lookup_recording(run.mb(), run.pick->recording_id);
  // The failure is only noted; match stays empty, so the text search still gets its chance.
  if (!recording) return run.note(net_error_text(recording.error()));
  const SourceReading& g = closest_reading(*recording, run.comparison.readings);
  CandidateAgreement a = candidate_agreement(*recording, g, run.comparison,
                                             run.outcome.duration_secs, true, run.pick->score);
  run.match = Match{ScoredCandidate{std::move(*recording), a, g}, true};
}

std::string search_query(const SourceReading& g) {
  // The title is dereferenced unchecked, so callers must skip readings without one. Title "Luna"
  // and artist "Sol" give a query of the form recording:"Luna" AND artist:"Sol"; a blank artist
  // drops the second part.
  std::string query = "recording:\"" + escape_lucene(title_core(*g.title, g.version)) + "\"";
  if (present(g.artist)) query += " AND artist:\"" + escape_lucene(*g.artist) + "\"";
  return query;
}

void search(Run& run) {
  if (run.match) return;
  std::optional<ScoredCandidate> best;
  std::vector<std::string> errors;
  size_t searched = 0;
  for (const SourceReading& g : run.comparison.readings) {
    // Skipped before the count, so a reading without a title does not use up one of the three
    // searches.
    if (!present(g.title)) continue;
    if (searched == kMaxSearches) break;
    ++searched;
    auto found = mb_search_recordings(run.mb(), search_query(g), g.artist ? 50 : 25);
    if (!found) {
      errors.push_back(net_error_text(found.error()));
      // One failure ends the searching, but a best candidate from an earlier reading is still
      // considered below.
      break;
    }
    for (Recording& r : *found) {
      CandidateAgreement a =
          candidate_agreement(r, g, run.comparison, run.outcome.duration_secs, false, 0.0);
      ScoredCandidate c{std::move(r), a, g};
      if (!best || ranks_above(candidate_rank_key(c), candidate_rank_key(*best))) {
        best = std::move(c);
      }
    }
    // A strong match spares the remaining searches, unless it lacks the version the file has:
    // another reading may still find that.
    if (best && is_strong_match(best->agreement) && !best->agreement.version_missing) break;
  }
  if (best) {
    if (worth_confirming(best->agreement)) {
      auto confirmed = mb_lookup_recording(run.mb(), best->recording.id);
      // The full record replaces the search result, while the agreement stays as measured on the
      // search result. If the lookup fails, the search result is used as it is.
      if (confirmed) best->recording = std::move(*confirmed);
      run.match = Match{std::move(*best), false};
    } else {
      run.nearest = std::move(best);
    }
  }
  for (std::string& e : errors) run.note(std::move(e));
}

void explain_no_match(Run& run) {
  if (run.nearest) {
    const ScoredCandidate& n = *run.nearest;
    run.note("Lo más parecido en MusicBrainz no basta: «" + n.recording.title + "» de " +
             artist_credit_text(n.recording.artist_credit) + " (título " +
             percent(n.agreement.title_similarity) + " %, artista " +
             percent(n.agreement.artist_similarity) + " %).");
    return;
  }
  const auto& notes = run.outcome.notes;
  // A note that already names MusicBrainz, such as a failed request, makes the general explanation
  // misleading. The test is on the literal word, so rewording those messages can change what the
  // user sees.
  const bool named = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find("MusicBrainz") != std::string::npos;
  });
  if (!named) run.note("No aparece en MusicBrainz: es normal en edits, mashups y versiones de DJ.");
}

bool only_recording_is_version(const Recording& r, const SourceReading& g) {
  return is_version_title(r.title) && !g.version && !g.remixer &&
         !is_version_title(g.title.value_or(""));
}

void judge(Run& run) {
  // Needs run.match to be set; the references below point into it and stay valid to the end of the
  // function.
  const Match& m = *run.match;
  const Recording& r = m.candidate.recording;
  const CandidateAgreement& a = m.candidate.agreement;
  const SourceReading& g = m.candidate.reading;
  const SourceComparison& cmp = run.comparison;
  const std::string credit = artist_credit_text(r.artist_credit);
  const TagsAgreement tags = tag_fields_agree(r, cmp);
  Confidence level = match_level(a, tags, cmp);
  std::optional<std::string> contradiction;

  if (m.from_acoustid && (cmp.tags.state == TagsState::usable || cmp.order_clear)) {
    const SourceReading& b = cmp.best;
    // Both title and artist must be far off to count as a contradiction; one that fits is enough
    // to avoid it. A fingerprint score of 0.9 then caps the level at medium, while 0.7 forces it
    // to low, which rejects the match below.
    if (present(b.artist) && present(b.title) && similarity(*b.title, r.title) < 0.5 &&
        similarity_loose(*b.artist, credit) < 0.5) {
      contradiction = "Contradicción: el archivo dice «" + *b.artist + " — " + *b.title +
                      "», la huella dice «" + credit + " — " + r.title + "»";
      level = a.acoustid_score >= 0.85 ? std::min(level, Confidence::medium) : Confidence::low;
    }
  } else if (!m.from_acoustid && tags == TagsAgreement::disagree && g.source == "filename") {
    // The message presents the first reading as the internal tags, so it depends on the order of
    // the readings.
    const SourceReading& t = cmp.readings.front();
    contradiction = "Contradicción: los metadatos internos dicen «" + t.artist.value_or("") +
                    " — " + t.title.value_or("") +
                    "» y MusicBrainz coincide con el nombre del archivo";
    level = std::min(level, Confidence::medium);
  }
  if (a.version_missing || only_recording_is_version(r, g))
    level = std::min(level, Confidence::medium);

  MatchMeasures measures;
  // Score and duration are set only when known, so that an unknown measure is not mistaken for a
  // real 0.
  if (a.acoustid_backed) measures.acoustid_score = a.acoustid_score;
  measures.title_similarity = a.title_similarity;
  measures.artist_similarity = a.artist_similarity;
  if (a.duration_known) measures.duration_diff = a.duration_diff;
  measures.tags = tags;
  MatchBasis basis = compare_metadata_lines(measures);

  IdentifyOutcome& o = run.outcome;
  if (level <= Confidence::low) {
    run.note("Coincidencia insuficiente en MusicBrainz: «" + r.title + "» de " + credit +
             ". No se aplica.");
    if (contradiction) run.note(*contradiction + ".");
    // Rejection can only lower the confidence: medium falls to low, and a value already below low
    // stays. The proposal, sources and score are left untouched.
    o.confidence = std::min(o.confidence, std::max(level, Confidence::low));
    return;
  }
  // Must come before the notes below, since the one on artist order quotes the artist just
  // proposed.
  proposal_from_recording(o, run.track, r, g, cmp, run.settings.default_genre);
  push_unique(o.sources, "musicbrainz");
  o.confidence = level;
  o.match_score = basis.score;
  o.match_basis = std::move(basis.lines);
  if (contradiction) {
    o.match_basis.push_back(*contradiction);
    run.note(*contradiction + ". Revísala antes de procesar.");
  }
  if (a.version_missing) {
    run.note(
        "MusicBrainz devuelve la versión original; el archivo es una versión o edit: se "
        "conserva la versión en el título.");
  } else if (only_recording_is_version(r, g)) {
    run.note(
        "MusicBrainz solo encontró una versión (remix/edit) y el archivo parece la original: "
        "revisa el título.");
  }
  // Only a warning: it does not change the level set above.
  if (a.duration_known && a.duration_diff > 7.0) {
    run.note("La duración no coincide del todo con la grabación encontrada.");
  }
  if (cmp.parse.ambiguous && g.source == "filename") {
    run.note("Orden artista/título resuelto con MusicBrainz: el artista es «" +
             o.proposed.artist.value_or("") + "».");
  }
  // Reached only for an applied match, as a rejected one has returned earlier.
  fetch_cover_step(run.app, o, run.track, r, run.settings);
}

}  // namespace

void identify_online(const App& app, IdentifyOutcome& outcome, const SourceComparison& comparison,
                     const Track& track, const Settings& settings,
                     const std::optional<Fingerprint>& analysis) {
  Run run{app, require_state(app), outcome, comparison, track, settings, {}, {}, {}};
  ask_acoustid(run, analysis);
  // Without MusicBrainz neither lookup nor search runs, and the pick alone decides.
  if (!settings.use_musicbrainz) return fingerprint_only(run);
  look_up_pick(run);
  search(run);
  if (!run.match) return explain_no_match(run);
  judge(run);
}

}  // namespace velmora

/*
 * Measures a recording against one reading of the file and turns the measurements into a sortable
 * key. candidate_agreement gathers the similarities and flags, candidate_rank_key weighs them into
 * points, and ranks_above orders the keys. tag_fields_agree is a separate check against the tag
 * reading alone, with its own thresholds.
 */
#include "identify/scoring/candidate_rank.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "identify/proposal.h"
#include "identify/scoring/similarity.h"
#include "identify/scoring/text_words.h"
#include "naming/text.h"

namespace velmora {

namespace {

double artist_agreement(const std::string& credit, const SourceReading& reading,
                        const std::string& cleaned) {
  if (!reading.artist) {
    // Without an artist to compare, the credit is looked for inside the cleaned name, and the
    // score is a fixed 0.9 or 0.3. An empty credit is ruled out first, because an empty string is
    // found in any text.
    const std::string folded = fold_text(credit);
    return !folded.empty() && fold_text(cleaned).find(folded) != std::string::npos ? 0.9 : 0.3;
  }
  const double plain = similarity_loose(credit, *reading.artist);
  // Credits may or may not include the featured artist, so both spellings are tried and the better
  // one counts.
  const double featured =
      reading.featured ? similarity_loose(credit, *reading.artist + " feat. " + *reading.featured)
                       : 0.0;
  return std::max(plain, featured);
}

// Without an artist of its own the reading is the whole cleaned name, as for the score.
bool artist_numbers_differ(const std::string& credit, const SourceReading& reading,
                           const std::string& cleaned) {
  if (!reading.artist) return numbers_differ(credit, cleaned);
  // Numbers differ only if they differ from both spellings; agreeing with one is enough.
  return numbers_differ(credit, *reading.artist) &&
         (!reading.featured ||
          numbers_differ(credit, *reading.artist + " feat. " + *reading.featured));
}

// A reading without an artist names none the credit could add to.
bool credit_adds_words(const std::string& credit, const SourceReading& reading) {
  if (!reading.artist) return false;
  return artist_adds_words(
      credit, reading.featured ? *reading.artist + " feat. " + *reading.featured : *reading.artist);
}

// Any single sign is enough: a version, a remixer, a collaborator in the parsed name or a version
// word in the cleaned name.
bool looks_like_version(const SourceReading& reading, const SourceComparison& comparison) {
  return reading.version || reading.remixer || comparison.parse.collaborator ||
         is_version_title(comparison.parse.cleaned);
}

// from_chars leaves the value alone when it finds no number, so such a year stays 9999 and sorts
// last.
uint32_t year_number(const std::optional<std::string>& year) {
  uint32_t value = 9999;
  if (year) std::from_chars(year->data(), year->data() + year->size(), value);
  return value;
}

}  // namespace

CandidateAgreement candidate_agreement(const Recording& recording, const SourceReading& reading,
                                       const SourceComparison& comparison,
                                       std::optional<double> duration, bool acoustid_backed,
                                       double acoustid_score) {
  const std::string credit = artist_credit_text(recording.artist_credit);
  const std::string& cleaned = comparison.parse.cleaned;
  const std::string title = reading.title ? *reading.title : cleaned;
  CandidateAgreement a;
  // The recording is compared with the title both with and without its version, as either form may
  // be the one listed. Similarity takes the better of the two, while the number and added-word
  // flags are set only when both forms show the difference.
  const std::string core = title_core(title, reading.version);
  a.title_similarity =
      std::max(similarity(recording.title, core), similarity(recording.title, title));
  a.title_numbers_differ =
      numbers_differ(recording.title, core) && numbers_differ(recording.title, title);
  a.title_adds_words = adds_words(recording.title, core) && adds_words(recording.title, title);
  a.artist_similarity = artist_agreement(credit, reading, cleaned);
  a.artist_numbers_differ = artist_numbers_differ(credit, reading, cleaned);
  a.artist_adds_words = credit_adds_words(credit, reading);
  a.duration_known = duration && recording.length;
  // The recording's length is divided by 1000 to reach seconds: 215000 against a duration of 212.4
  // gives a difference of 2.6. When either is unknown the difference must not be relied on, which
  // is what duration_known tells.
  if (a.duration_known) {
    a.duration_diff = std::fabs(*duration - static_cast<double>(*recording.length) / 1000.0);
  }
  a.version_missing = looks_like_version(reading, comparison) && !is_version_title(recording.title);
  a.acoustid_backed = acoustid_backed;
  a.acoustid_score = acoustid_score;
  return a;
}

RankKey candidate_rank_key(const ScoredCandidate& c) {
  const CandidateAgreement& a = c.agreement;
  const Recording& r = c.recording;
  const SourceReading& g = c.reading;
  // The reverse of version_missing: the recording is a version, but nothing in the reading asks
  // for one.
  const bool penalised = !a.version_missing && is_version_title(r.title) && !g.version &&
                         !g.remixer && !is_version_title(g.title.value_or(""));
  // An unknown length, or a difference above 7 and up to 30 seconds, neither helps nor hurts.
  double bonus = 0.0;
  if (a.duration_known) {
    if (a.duration_diff <= 3.0)
      bonus = 0.15;
    else if (a.duration_diff <= 7.0)
      bonus = 0.10;
    else if (a.duration_diff > 30.0)
      bonus = -0.20;
  }
  // Title 1.0, artist 0.9 and a difference of 2 seconds give (0.15 + 0.405 + 0.55) * 50 = 55.25,
  // so 55 points; with the version penalty it is 47.75, so 48. Rounding lets nearly equal
  // candidates tie, and the rest of the key then decides.
  const double points =
      (bonus + 0.45 * a.artist_similarity + 0.55 * a.title_similarity - (penalised ? 0.15 : 0.0)) *
      50.0;
  RankKey key;
  key.points = round_half_away(points);
  key.has_length = r.length.has_value();
  key.year = year_number(recording_first_date(r));
  key.release_count = r.releases ? r.releases->size() : 0;
  return key;
}

// Equal keys give false in both directions, as a strict ordering for sorting requires.
bool ranks_above(const RankKey& x, const RankKey& y) {
  if (x.points != y.points) return x.points > y.points;
  if (x.has_length != y.has_length) return x.has_length;
  if (x.year != y.year) return x.year < y.year;
  return x.release_count > y.release_count;
}

TagsAgreement tag_fields_agree(const Recording& recording, const SourceComparison& comparison) {
  if (comparison.tags.state != TagsState::usable) return TagsAgreement::not_applicable;
  const auto t = std::find_if(comparison.readings.begin(), comparison.readings.end(),
                              [](const SourceReading& r) { return r.source == "tags"; });
  // A tag reading lacking a title or an artist cannot disagree, so it counts as not applicable.
  if (t == comparison.readings.end() || !t->title || !t->artist) {
    return TagsAgreement::not_applicable;
  }
  // The tag title is tried whole and without its version; then title and artist must both reach
  // 0.8.
  const double title = std::max(similarity(*t->title, recording.title),
                                similarity(title_core(*t->title, t->version), recording.title));
  const double artist = similarity_loose(*t->artist, artist_credit_text(recording.artist_credit));
  return title >= 0.8 && artist >= 0.8 ? TagsAgreement::agree : TagsAgreement::disagree;
}

}  // namespace velmora

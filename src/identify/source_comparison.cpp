/*
 * Weighs a file's tags against the readings of its name and turns the result into a first proposal
 * with a confidence and a score. compare_sources must run first: it judges the tags, gathers the
 * distinct readings and picks the best one. initial_outcome then fills the gaps in the existing
 * tags from that reading and scores the agreement through compare_metadata_lines, which can also
 * weigh fingerprint, duration and tag agreement. All state travels in the arguments and results.
 */
#include "identify/source_comparison.h"

#include <algorithm>
#include <cmath>

#include "identify/scoring/similarity.h"
#include "naming/file_name_reader.h"
#include "naming/tag_checks.h"
#include "naming/text.h"
#include "naming/title_case.h"
#include "naming/utf8.h"

namespace velmora {

long round_half_away(double value) {
  return std::lround(value);
}

std::string file_stem(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  // The last dot of ".." is at position 1, so the dot == 0 test that keeps ".hidden" whole does
  // not cover it. "a.b.mp3" becomes "a.b".
  if (dot == std::string::npos || dot == 0 || file_name == "..") return file_name;
  return file_name.substr(0, dot);
}

namespace {

bool present(const OptText& text) {
  return text && !is_blank(*text);
}

OptText trimmed(const OptText& text) {
  if (!text) return std::nullopt;
  return std::string(trim_ws(*text));
}

OptText maybe_cased(const OptText& text, bool title_case_on) {
  if (!text || !title_case_on) return text;
  return title_case(*text);
}

// Tags are usable only as a pair: one blank field makes them absent, before any junk test. The
// artist is tested before the title, so its reason is the one kept when both are junk.
TagsVerdict judge_tags(const OptText& artist, const OptText& title) {
  if (!present(artist) || !present(title)) return {TagsState::absent, {}};
  if (auto reason = tag_junk_reason(*artist, "Artista")) return {TagsState::discarded, *reason};
  if (auto reason = tag_junk_reason(*title, "Título")) return {TagsState::discarded, *reason};
  // Compared folded, so a difference in case alone still counts as the same text.
  if (fold_text(*artist) == fold_text(*title)) {
    return {TagsState::discarded, "artista y título son iguales"};
  }
  return {TagsState::usable, {}};
}

// Only artist, title and featured are recased; version and remixer keep the form the parse gave
// them.
std::vector<SourceReading> file_name_readings(const FileNameParse& parse, bool title_case_on) {
  auto make = [&](const OptText& artist, const OptText& title, const OptText& featured,
                  const OptText& version, const OptText& remixer) {
    return SourceReading{maybe_cased(artist, title_case_on),
                         maybe_cased(title, title_case_on),
                         maybe_cased(featured, title_case_on),
                         version,
                         remixer,
                         "filename"};
  };
  std::vector<SourceReading> out;
  for (const NameReading& r : parse.readings) {
    out.push_back(make(r.artist, r.title, r.featured, r.version, r.remixer));
  }
  // Without separate readings the parse's own fields stand in, so the result holds at least one
  // entry for compare_sources to choose from.
  if (out.empty()) {
    out.push_back(make(parse.artist, parse.title, parse.featured, parse.version, parse.remixer));
  }
  return out;
}

// The (title, artist) pair of the file-name reading that agrees best with the tags;
// a later reading with an equal sum wins.
std::optional<std::pair<double, double>> best_agreement(const std::vector<SourceReading>& names,
                                                        const std::string& artist,
                                                        const std::string& title) {
  std::optional<std::pair<double, double>> best;
  for (const SourceReading& r : names) {
    if (!r.title) continue;
    const double t = similarity(*r.title, title);
    // A reading without an artist still competes, on its title alone. Readings without a title are
    // skipped, and if none has one the result is empty.
    const double a = r.artist ? similarity_loose(*r.artist, artist) : 0.0;
    if (!best || t + a >= best->first + best->second) best = std::pair{t, a};
  }
  return best;
}

}  // namespace

SourceComparison compare_sources(const Track& track, bool title_case_on) {
  SourceComparison out;
  out.parse = parse_file_name(file_stem(track.info.file_name));
  const TagData& existing = track.info.existing;
  const OptText artist = trimmed(existing.artist);
  const OptText title = trimmed(existing.title);
  out.tags = judge_tags(artist, title);

  const std::vector<SourceReading> names = file_name_readings(out.parse, title_case_on);
  std::vector<SourceReading> all;
  if (out.tags.state == TagsState::usable) {
    OptText featured = trimmed(existing.featured);
    // A field of nothing but spaces trims to an empty string; it is dropped here so that it reads
    // as missing.
    if (featured && featured->empty()) featured.reset();
    all.push_back(
        SourceReading{artist, title, featured, out.parse.version, out.parse.remixer, "tags"});
    // Measured over every file-name reading, before repeats are dropped below. It stays empty
    // unless the tags are usable, and initial_outcome depends on that.
    out.similarity = best_agreement(names, *artist, *title);
  }
  all.insert(all.end(), names.begin(), names.end());

  SeenPairs seen;
  for (SourceReading& r : all) {
    // Tags go in first, so a file-name reading with the same artist and title is the one dropped.
    // The first survivor becomes `best`: the tags when usable, otherwise the first reading of the
    // name.
    if (insert_seen_pair(seen, r.artist, r.title)) out.readings.push_back(std::move(r));
  }
  out.best = out.readings.front();
  out.order_clear = out.parse.order_clear && !out.parse.ambiguous;
  return out;
}

std::string title_with_version(const std::string& title, const OptText& version,
                               const OptText& remixer) {
  std::string text;
  if (version && remixer) {
    // Avoids naming the remixer twice: "Ana Remix" with remixer "Ana" stays as it is, while
    // "Extended Remix" becomes "Ana Extended Remix".
    const bool named = fold_text(*version).find(fold_text(*remixer)) != std::string::npos;
    text = named ? *version : *remixer + " " + *version;
  } else if (version) {
    text = *version;
  } else if (remixer) {
    text = *remixer + " Remix";
  } else {
    return title;
  }
  // A title that already carries the text, in any case, is returned unchanged: "Luna (Live)" with
  // version "Live" gains no second "(Live)".
  if (fold_text(title).find(fold_text(text)) != std::string::npos) return title;
  return title + " (" + text + ")";
}

void fill_missing_genre(TagData& tags, const SourceComparison& comparison,
                        const std::string& default_genre, const OptText& candidate_genre) {
  // A genre already present wins, then the candidate's, then the hint from the file name, then the
  // default. When all are missing, a blank genre is cleared instead of kept.
  if (present(tags.genre)) return;
  const std::string fallback(trim_ws(default_genre));
  if (candidate_genre)
    tags.genre = candidate_genre;
  else if (comparison.parse.genre_hint)
    tags.genre = comparison.parse.genre_hint;
  else if (!fallback.empty())
    tags.genre = fallback;
  else
    tags.genre.reset();
}

namespace {

struct Component {
  double value;
  double weight;
};

std::string percent(double measure) {
  return std::to_string(round_half_away(std::clamp(measure, 0.0, 1.0) * 100.0));
}

// Full value up to 3 seconds, none from 20 on, and a straight line between: 11.5 seconds gives
// 0.5.
double duration_value(double diff) {
  if (diff <= 3.0) return 1.0;
  if (diff >= 20.0) return 0.0;
  return 1.0 - (diff - 3.0) / 17.0;
}

}  // namespace

// Averages only the measures that are present, dividing by their own weights, so a missing one
// neither helps nor hurts. Title 0.9 and artist 0.8 give (0.225 + 0.16) / 0.45, which is 86.
MatchBasis compare_metadata_lines(const MatchMeasures& m) {
  MatchBasis out;
  std::vector<Component> parts;
  if (m.acoustid_score) {
    parts.push_back({*m.acoustid_score, 0.45});
    out.lines.push_back("Huella de audio: " + percent(*m.acoustid_score) + " %");
  }
  if (m.title_similarity) {
    parts.push_back({*m.title_similarity, 0.25});
    out.lines.push_back("Título coincide: " + percent(*m.title_similarity) + " %");
  }
  if (m.artist_similarity) {
    parts.push_back({*m.artist_similarity, 0.2});
    out.lines.push_back("Artista coincide: " + percent(*m.artist_similarity) + " %");
  }
  if (m.duration_diff) {
    parts.push_back({duration_value(*m.duration_diff), 0.1});
    out.lines.push_back("Duración: diferencia de " +
                        std::to_string(round_half_away(*m.duration_diff)) + " s");
  }
  if (m.tags == TagsAgreement::agree) {
    parts.push_back({1.0, 0.1});
    out.lines.push_back("Metadatos internos coinciden");
  } else if (m.tags == TagsAgreement::disagree) {
    // A zero with weight pulls the average down, unlike not_applicable, which adds no part:
    // perfect title and artist drop from 100 to 82.
    parts.push_back({0.0, 0.1});
    out.lines.push_back("Metadatos internos no coinciden");
  }
  // Leaves the score unset instead of dividing by a zero weight.
  if (parts.empty()) return out;
  double sum = 0.0;
  double weights = 0.0;
  for (const Component& c : parts) {
    sum += c.value * c.weight;
    weights += c.weight;
  }
  out.score = static_cast<uint8_t>(round_half_away(std::clamp(sum / weights, 0.0, 1.0) * 100.0));
  return out;
}

void initial_outcome(const SourceComparison& comparison, const Track& track,
                     const Settings& settings, IdentifyOutcome& outcome) {
  TagData& p = outcome.proposed;
  // Starts from all the existing tags, so fields not touched below are carried over as they are.
  p = track.info.existing;
  const bool usable = comparison.tags.state == TagsState::usable;
  const bool discarded = comparison.tags.state == TagsState::discarded;
  // Cleared so that the file name's reading fills both. With absent tags nothing is cleared, and a
  // lone artist or title is kept and only the other one filled.
  if (discarded) {
    p.artist.reset();
    p.title.reset();
  }
  const SourceReading& best = comparison.best;
  if (!present(p.artist)) p.artist = best.artist;
  if (!present(p.title)) {
    // Version and remixer are added only to a title taken from the reading; a title already in the
    // tags is left alone.
    p.title = best.title ? OptText(title_with_version(*best.title, best.version, best.remixer))
                         : std::nullopt;
  }
  if (!present(p.featured)) p.featured = best.featured;
  fill_missing_genre(p, comparison, settings.default_genre, std::nullopt);

  push_unique(outcome.sources, "filename");
  if (usable) push_unique(outcome.sources, "tags");

  if (discarded) {
    outcome.notes.push_back("Metadatos internos descartados: " + comparison.tags.reason + ".");
  }
  if (comparison.parse.producer) {
    outcome.notes.push_back("Productor: " + *comparison.parse.producer +
                            " (no se incluye en el artista ni en el nombre).");
  }

  // Medium needs usable tags, or a file name whose order is clear and both fields filled. A title
  // without that support is low, and no title at all is none.
  if (usable)
    outcome.confidence = Confidence::medium;
  else if (comparison.order_clear && present(p.artist) && present(p.title))
    outcome.confidence = Confidence::medium;
  else if (present(p.title))
    outcome.confidence = Confidence::low;
  else
    outcome.confidence = Confidence::none;

  // Without a pair to compare, match_score and match_basis are left untouched.
  if (!usable || !comparison.similarity) return;
  const auto [title_sim, artist_sim] = *comparison.similarity;
  // Only title and artist are weighed. The tags are one of the two sides compared here, so they
  // are not counted again as a measure of their own.
  MatchBasis basis = compare_metadata_lines(
      {std::nullopt, title_sim, artist_sim, std::nullopt, TagsAgreement::not_applicable});
  outcome.match_score = basis.score;
  outcome.match_basis = {"Comparación entre metadatos internos y nombre del archivo"};
  outcome.match_basis.insert(outcome.match_basis.end(), basis.lines.begin(), basis.lines.end());
  // Noted only when the name's order is clear, since artist and title read in the wrong order
  // would also score low. Either one below 0.5 is enough: title 0.9 with artist 0.3 still scores
  // 63 but gets the note.
  if (comparison.order_clear && (title_sim < 0.5 || artist_sim < 0.5)) {
    outcome.notes.push_back(
        "Contradicción: los metadatos internos y el nombre del archivo dicen cosas distintas.");
  }
}

}  // namespace velmora

#pragma once
// The two things a file says about itself, its tags and its name, read side by side
// and turned into the starting proposal. Pure work on copies.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identify/outcome.h"
#include "naming/name_reading.h"
#include "state/records.h"
#include "state/settings.h"

namespace velmora {

struct SourceReading {
  OptText artist;
  OptText title;
  OptText featured;  // ", "-joined
  OptText version;
  OptText remixer;
  std::string source;  // "tags" or "filename"
};

enum class TagsState : uint8_t { usable, absent, discarded };

struct TagsVerdict {
  TagsState state = TagsState::absent;
  std::string reason;  // only when discarded
};

struct SourceComparison {
  // (title, artist) of the file-name reading that agrees best with usable tags.
  std::optional<std::pair<double, double>> similarity;
  FileNameParse parse;
  std::vector<SourceReading> readings;  // never empty; tags first when usable
  SourceReading best;
  TagsVerdict tags;
  bool order_clear = false;
};

enum class TagsAgreement : uint8_t { disagree, agree, not_applicable };

struct MatchMeasures {
  std::optional<double> acoustid_score;
  std::optional<double> title_similarity;
  std::optional<double> artist_similarity;
  std::optional<double> duration_diff;  // seconds
  TagsAgreement tags = TagsAgreement::not_applicable;
};

struct MatchBasis {
  std::optional<uint8_t> score;  // 0 to 100
  std::vector<std::string> lines;
};

// The file name without its last extension; ".hidden" and ".." stay whole.
std::string file_stem(const std::string& file_name);

SourceComparison compare_sources(const Track& track, bool title_case);

// The first stage of an identification: proposal, sources, notes, match basis, confidence.
void initial_outcome(const SourceComparison& comparison, const Track& track,
                     const Settings& settings, IdentifyOutcome& outcome);

std::string title_with_version(const std::string& title, const OptText& version,
                               const OptText& remixer);

void fill_missing_genre(TagData& tags, const SourceComparison& comparison,
                        const std::string& default_genre, const OptText& candidate_genre);

MatchBasis compare_metadata_lines(const MatchMeasures& measures);

// Halves away from zero, as every score and duration shown to the user.
long round_half_away(double value);

}  // namespace velmora

#pragma once
// How far one recording agrees with one reading of the file, and the level such a match
// deserves. Pure functions on copies.
#include <optional>
#include <string>
#include <string_view>

#include "identify/source_comparison.h"
#include "state/records.h"

namespace velmora {

struct CandidateAgreement {
  bool acoustid_backed = false;
  double acoustid_score = 0.0;  // meaningful only when acoustid_backed
  bool duration_known = false;
  double duration_diff = 0.0;  // seconds; meaningful only when duration_known
  double title_similarity = 0.0;
  double artist_similarity = 0.0;
  bool version_missing = false;  // the file is a version, the recording's title names none
  // The numbers the texts carry disagree, or the recording's texts name words the file's
  // lack: the titles or artists only look alike.
  bool title_numbers_differ = false;
  bool artist_numbers_differ = false;
  bool title_adds_words = false;
  bool artist_adds_words = false;
};

// The title without the given version in brackets or bare, trimmed of end dashes.
std::string title_core(std::string_view title, const OptText& version);
// True when the folded title holds a version word or phrase as whole words.
bool is_version_title(std::string_view title);

bool is_strong_match(const CandidateAgreement& a);
// Whether the best search candidate is worth looking up and judging.
bool worth_confirming(const CandidateAgreement& a);
Confidence match_level(const CandidateAgreement& a, TagsAgreement tags,
                       const SourceComparison& comparison);

}  // namespace velmora

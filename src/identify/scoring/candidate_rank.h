#pragma once
// A MusicBrainz recording measured against one reading of the file, and the order in
// which search candidates compete.
#include <cstdint>
#include <optional>

#include "identify/musicbrainz/mb_records.h"
#include "identify/scoring/match_level.h"
#include "identify/source_comparison.h"

namespace velmora {

struct ScoredCandidate {
  Recording recording;
  CandidateAgreement agreement;
  SourceReading reading;
};

struct RankKey {
  int64_t points = 0;
  bool has_length = false;
  uint32_t year = 9999;  // unknown years sort last
  uint64_t release_count = 0;
};

CandidateAgreement candidate_agreement(const Recording& recording, const SourceReading& reading,
                                       const SourceComparison& comparison,
                                       std::optional<double> duration, bool acoustid_backed,
                                       double acoustid_score);

RankKey candidate_rank_key(const ScoredCandidate& candidate);
// More points, then a known length, then an earlier year, then more releases.
bool ranks_above(const RankKey& x, const RankKey& y);

// Whether the recording agrees with the usable tags of the file.
TagsAgreement tag_fields_agree(const Recording& recording, const SourceComparison& comparison);

}  // namespace velmora

#pragma once
// The identification of one track, from marking it analyzing to writing the result back
// by id. Everything in between works on copies taken out of the state.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "identify/outcome.h"
#include "identify/source_comparison.h"

namespace velmora {

class App;

// Shared by every track of one analysis job.
struct JobCounters {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> ok{0};
  std::atomic<uint64_t> failed{0};
  uint64_t total = 0;
};

// Identifies the track with that id; the caller holds one of the job's four work slots.
// Failures become the track's status, error and notes; only a broken state escapes.
void identify_track(const App& app, const std::string& id, JobCounters& counters);

// The closing notes and the confidence cap for an unclear file-name order.
void finish_outcome_notes(IdentifyOutcome& outcome, bool ambiguous, const TagsVerdict& tags);

}  // namespace velmora

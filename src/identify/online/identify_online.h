#pragma once
// The online stage of an identification: AcoustID, MusicBrainz and cover art, with the
// user's consent. Every service failure becomes a note of the outcome.
#include <optional>

#include "identify/fingerprint/fingerprint.h"
#include "identify/outcome.h"
#include "identify/source_comparison.h"
#include "state/settings.h"

namespace velmora {

class App;

// `analysis` is the fingerprint of the audio analysis, absent when it failed.
void identify_online(const App& app, IdentifyOutcome& outcome, const SourceComparison& comparison,
                     const Track& track, const Settings& settings,
                     const std::optional<Fingerprint>& analysis);

}  // namespace velmora

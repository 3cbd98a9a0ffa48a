#pragma once
// The cover-art step of an applied match, kept apart so the stage reads without the
// details of the Cover Art Archive.
#include "identify/musicbrainz/mb_records.h"
#include "identify/outcome.h"
#include "state/settings.h"

namespace velmora {

class App;

void fetch_cover_step(const App& app, IdentifyOutcome& outcome, const Track& track,
                      const Recording& recording, const Settings& settings);

}  // namespace velmora

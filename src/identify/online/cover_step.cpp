/*
 * Hands the cover fetch the program's shared HTTP client and the configured cover service address;
 * whatever it finds goes into the caller's outcome.
 */
#include "identify/online/cover_step.h"

#include "identify/coverart/cover_art.h"
#include "state/app.h"
#include "state/app_state.h"

namespace velmora {

void fetch_cover_step(const App& app, IdentifyOutcome& outcome, const Track& track,
                      const Recording& recording, const Settings& settings) {
  AppState& state = require_state(app);
  fetch_cover_art(outcome, track, recording, settings, state.client, state.urls.coverart);
}

}  // namespace velmora

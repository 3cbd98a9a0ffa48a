#pragma once
// The front cover of a matched recording's best release, downloaded from the
// Cover Art Archive and attached to the proposal. Never fails: what it finds
// becomes the outcome's artwork, what it does not find one note.

#include <string>

#include "identify/musicbrainz/mb_records.h"
#include "identify/net/http_client.h"
#include "identify/net/request_gate.h"
#include "identify/outcome.h"
#include "state/records.h"
#include "state/settings.h"

namespace velmora {

// `root` is the archive's base address. Requests are neither spaced nor cached.
void fetch_cover_art(IdentifyOutcome& outcome, const Track& track, const Recording& recording,
                     const Settings& settings, const HttpClient& client, const std::string& root,
                     const NetClock& clock = system_net_clock());

}  // namespace velmora

#pragma once
// The MusicBrainz web service: recording search and recording lookup, both
// cached for 30 days and spaced process-wide through the state's gate.

#include <cstdint>
#include <string>

#include "identify/cache.h"
#include "identify/musicbrainz/mb_records.h"
#include "identify/net/http_client.h"
#include "identify/net/net_error.h"
#include "identify/net/request_gate.h"
#include "state/database.h"
#include "state/guarded.h"

namespace velmora {

// What every MusicBrainz call borrows from the state; without `db` the cache
// is neither read nor written.
struct MbContext {
  const HttpClient& client;
  RequestGate& gate;
  std::string root;  // the service's base address, without /ws/2
  Guarded<Database>* db = nullptr;
  const NetClock& clock = system_net_clock();
};

// Both answer from the cache when a stored answer reads, else ask the service
// through the gate. The query is sent as given: callers escape what they quote with escape_lucene.
NetResult<std::vector<Recording>> mb_search_recordings(const MbContext& mb,
                                                       const std::string& query, uint32_t limit);
NetResult<Recording> mb_lookup_recording(const MbContext& mb, const std::string& mbid);

// A backslash before each character the search syntax gives a meaning.
std::string escape_lucene(const std::string& text);

}  // namespace velmora

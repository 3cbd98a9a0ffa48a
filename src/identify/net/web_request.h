#pragma once
// One GET to a web service over the shared client: statuses mapped, passing
// failures retried with a growing wait, every failure one NetError.

#include <string>

#include "identify/net/http_client.h"
#include "identify/net/net_error.h"
#include "identify/net/request_gate.h"

namespace velmora {

inline constexpr const char* kAcoustIdService = "AcoustID";
inline constexpr const char* kMusicBrainzService = "MusicBrainz";
inline constexpr const char* kCoverArtService = "Cover Art Archive";

// At most 4 requests, waiting 1.5 s, 3 s and 4.5 s between them. `accept_400`
// returns a 400 answer (AcoustID carries its errors in such a body).
NetResult<HttpResponse> get_with_retry(const HttpClient& client, const std::string& service,
                                       const std::string& url, const QueryPairs& pairs,
                                       bool accept_400, const NetClock& clock = system_net_clock());

// The body of a successful answer as text. The shared client reads the body with
// the answer, so a body cut short is a transfer failure, retried above.
NetResult<std::string> get_text(const HttpClient& client, const std::string& service,
                                const std::string& url, const QueryPairs& pairs,
                                const NetClock& clock = system_net_clock());

// One path segment of an address: every byte but ASCII letters, digits and "-"
// percent-encoded, so an identifier from outside cannot reach another path or a query.
std::string path_segment(const std::string& text);

// Bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string bytes);

}  // namespace velmora

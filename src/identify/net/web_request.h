#pragma once
// One GET to a web service over the shared client: statuses mapped, passing
// failures retried with a growing wait, every failure one NetError.

#include <chrono>
#include <string>

#include "identify/net/http_client.h"
#include "identify/net/net_error.h"
#include "identify/net/request_gate.h"

namespace velmora {

inline constexpr const char* kAcoustIdService = "AcoustID";
inline constexpr const char* kMusicBrainzService = "MusicBrainz";
inline constexpr const char* kCoverArtService = "Cover Art Archive";

struct WebGet {
  std::string service;
  std::string url;
  QueryPairs pairs;
  // Returns a 400 answer (AcoustID carries its errors in such a body).
  bool accept_400 = false;
  size_t max_body = kMaxAnswerBytes;
  // Every attempt, first or retry, waits its turn here; none for the Cover Art Archive.
  RequestGate* gate = nullptr;
  std::chrono::nanoseconds interval{0};
};

// At most 4 requests, waiting 1.5 s, 3 s and 4.5 s between them and then for the
// gate. A body that could not be read comes back in the answer's `body_fault`;
// one over its cap is an `Other` failure, never retried.
NetResult<HttpResponse> get_with_retry(const HttpClient& client, const WebGet& get,
                                       const NetClock& clock = system_net_clock());

// The body of a successful answer as text; a body that could not be read is an
// `Other` failure at once, since asking again would not mend it.
NetResult<std::string> get_text(const HttpClient& client, const WebGet& get,
                                const NetClock& clock = system_net_clock());

// One path segment of an address: every byte but ASCII letters, digits and "-"
// percent-encoded, so an identifier from outside cannot reach another path or a query.
std::string path_segment(const std::string& text);

// Bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string bytes);
std::string utf8_lossy(std::vector<uint8_t> bytes);

}  // namespace velmora

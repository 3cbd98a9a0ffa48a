#pragma once
// The one HTTP client: libcurl with one shared connection pool, the program's
// user agent and a 20 s limit on each whole request.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/result.h"

namespace velmora {

// The publisher's contact, sent in every request's user agent.
inline constexpr const char* kContactAddress = "contacto@velmora.app";
std::string user_agent();

// Base addresses of the three web services; tests point them at 127.0.0.1.
struct ServiceUrls {
  std::string acoustid = "https://api.acoustid.org";
  std::string musicbrainz = "https://musicbrainz.org";
  std::string coverart = "https://coverartarchive.org";
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// What is kept of a body at most, counted after decompression.
inline constexpr size_t kMaxAnswerBytes = size_t{8} << 20;  // a JSON answer
inline constexpr size_t kMaxCoverBytes = size_t{32} << 20;  // a cover picture

struct HttpResponse {
  long status = 0;     // 0: no final status line arrived
  std::string reason;  // the status line's phrase, or the standard one
  std::string content_type;
  std::vector<uint8_t> body;
  std::string body_fault;  // the client's message when the body could not be read
};

// `too_large`: the body passed its cap and the transfer was ended there.
enum class HttpFailure { timeout, connect, transfer, too_large, other };

struct HttpError {
  HttpFailure kind = HttpFailure::other;
  std::string message;
};

struct HttpOutcome {
  bool ok() const { return failure.message.empty(); }
  HttpResponse response;
  HttpError failure;
};

struct HttpShared;

struct HttpClient {
  std::shared_ptr<HttpShared> shared;
  long timeout_ms = 20000;
  // "name:port:address" entries that stand in for name lookups: tests give names to
  // their stand-ins on loopback.
  std::vector<std::string> resolve;
};

Result<HttpClient> make_http_client();

// GET with the query pairs form-encoded onto the address; HEAD when `head`. A failure
// after the final status line arrived keeps that status, so callers can tell a body
// cut short from a service that never answered. Up to 10 redirects are followed, each
// by the rule of redirect_rule.h; one refused is an `other` failure with no status.
HttpOutcome http_request(const HttpClient& client, const std::string& url, const QueryPairs& query,
                         size_t max_body, bool head = false);

// application/x-www-form-urlencoded pairs.
std::string form_encode(const QueryPairs& query);

}  // namespace velmora

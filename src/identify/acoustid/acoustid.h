#pragma once
// The AcoustID lookup: a fingerprint and its duration to the recordings linked to
// that audio, best score first. Answers are cached for 30 days and requests are
// spaced process-wide. The application key is a secret: it travels only in the
// request and never into a message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identify/net/http_client.h"
#include "identify/net/json_fields.h"
#include "identify/net/net_error.h"
#include "identify/net/request_gate.h"
#include "state/database.h"
#include "state/guarded.h"

namespace velmora {

struct AidArtist {
  std::string name;
  std::optional<std::string> joinphrase;
};

struct AidRecording {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::vector<AidArtist>> artists;
  std::optional<double> duration;  // seconds
};

struct AidResult {
  double score = 0;
  std::optional<std::vector<AidRecording>> recordings;
};

struct AidError {
  int64_t code = 0;
  std::string message;
};

struct AidResponse {
  std::string status;
  std::vector<AidResult> results;
  std::optional<AidError> error;
};

Result<void> read_value(const Json& v, AidArtist& out);
Result<void> read_value(const Json& v, AidRecording& out);
Result<void> read_value(const Json& v, AidResult& out);
Result<void> read_value(const Json& v, AidError& out);
Result<void> read_value(const Json& v, AidResponse& out);

// `unreadable`: the answer is not AcoustID's (a body cut short, a captive portal's
// page); `api`: the service itself reported an error, or no status.
enum class AcoustIdErrorKind { invalid_key, api, unreadable, net };

struct AcoustIdError {
  AcoustIdErrorKind kind = AcoustIdErrorKind::api;
  std::string text;  // api: what went wrong; unreadable: the reader's or client's cause
  NetError net;      // net: the web layer's failure
};

std::string acoustid_error_text(const AcoustIdError& error);

// The key of the settings, else of ACOUSTID_API_KEY, trimmed; empty when neither has one.
std::string acoustid_key(const std::string& setting);

// `root` is the service's base address; without `db` the cache is neither read nor written.
Expected<std::vector<AidResult>, AcoustIdError> acoustid_lookup(
    const HttpClient& client, const std::string& root, const std::string& key,
    const std::string& fingerprint, uint32_t duration, Guarded<Database>* db,
    RequestGate& gate = acoustid_gate(), const NetClock& clock = system_net_clock());

}  // namespace velmora

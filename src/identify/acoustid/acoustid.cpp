#include "identify/acoustid/acoustid.h"

#include <algorithm>
#include <cstdlib>

#include "identify/cache.h"
#include "identify/net/web_request.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr int64_t kInvalidKeyCode = 4;

AcoustIdError api_error(std::string text) {
  return {AcoustIdErrorKind::api, std::move(text), {}};
}

}  // namespace

std::string acoustid_error_text(const AcoustIdError& error) {
  switch (error.kind) {
    case AcoustIdErrorKind::invalid_key:
      return "La clave de AcoustID no es válida";
    case AcoustIdErrorKind::net:
      return net_error_text(error.net);
    case AcoustIdErrorKind::api:
      break;
  }
  return "AcoustID: " + error.text;
}

std::string acoustid_key(const std::string& setting) {
  const std::string_view trimmed = trim_ws(setting);
  if (!trimmed.empty()) return std::string(trimmed);
  const char* env = std::getenv("ACOUSTID_API_KEY");
  if (!env || !is_valid_utf8(env)) return {};
  return std::string(trim_ws(env));
}

Expected<std::vector<AidResult>, AcoustIdError> acoustid_lookup(
    const HttpClient& client, const std::string& root, const std::string& key,
    const std::string& fingerprint, uint32_t duration, Guarded<Database>* db, RequestGate& gate,
    const NetClock& clock) {
  const std::string seconds = std::to_string(duration);
  const std::string entry = cache_key("aid", {fingerprint, seconds});
  std::optional<std::string> text;
  if (db) text = cache_get(*db, entry, kAcoustIdCacheAge);
  if (!text) {
    wait_turn(gate, kAcoustIdInterval, clock);
    const QueryPairs pairs = {{"client", key},
                              {"meta", "recordings"},
                              {"duration", seconds},
                              {"fingerprint", fingerprint},
                              {"format", "json"}};
    auto answer = get_with_retry(client, kAcoustIdService, root + "/v2/lookup", pairs, true, clock);
    if (!answer) return AcoustIdError{AcoustIdErrorKind::net, {}, answer.error()};
    text = utf8_lossy(std::move(answer->body));
  }
  auto response = read_answer<AidResponse>(*text);
  if (!response) return api_error("respuesta inesperada (" + response.error() + ")");
  if (response->status != "ok") {
    if (!response->error) return api_error("error desconocido");
    if (response->error->code == kInvalidKeyCode) {
      return AcoustIdError{AcoustIdErrorKind::invalid_key, {}, {}};
    }
    return api_error(response->error->message);
  }
  // Stored again on every use, also from the cache, so a used entry stays fresh.
  if (db) cache_put(*db, entry, *text);
  std::stable_sort(response->results.begin(), response->results.end(),
                   [](const AidResult& a, const AidResult& b) { return a.score > b.score; });
  return std::move(response->results);
}

}  // namespace velmora

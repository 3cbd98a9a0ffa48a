/*
 * Looks up an audio fingerprint and its duration at AcoustID and returns the matches, best score
 * first. When a database is given, a stored answer is tried before the web request. Both routes
 * yield the raw text together with its parsed form, so the same status check, storing and sorting
 * serve either one. Failures are sorted into kinds, which acoustid_error_text turns into the
 * message for the user.
 */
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

AcoustIdError unreadable(std::string cause) {
  return {AcoustIdErrorKind::unreadable, std::move(cause), {}};
}

}  // namespace

std::string acoustid_error_text(const AcoustIdError& error) {
  switch (error.kind) {
    case AcoustIdErrorKind::invalid_key:
      return "La clave de AcoustID no es válida";
    case AcoustIdErrorKind::net:
      return net_error_text(error.net);
    case AcoustIdErrorKind::unreadable:
      return "AcoustID: respuesta inesperada (" + error.text + ")";
    case AcoustIdErrorKind::api:
      break;
  }
  return "AcoustID: " + error.text;
}

// A setting that is not blank wins over the environment variable. The result is empty when neither
// gives a key, and a variable that is not valid UTF-8 counts as unset.
std::string acoustid_key(const std::string& setting) {
  const std::string_view trimmed = trim_ws(setting);
  if (!trimmed.empty()) return std::string(trimmed);
  const char* env = std::getenv("ACOUSTID_API_KEY");
  if (!env || !is_valid_utf8(env)) return {};
  return std::string(trim_ws(env));
}

namespace {

// The text is kept beside its parsed form because the cache stores the text.
struct Answer {
  std::string text;
  AidResponse response;
};

// A stored answer is used only while it still reads as a successful lookup; any
// other text is a miss, and the next good answer replaces it.
std::optional<Answer> cached_answer(Guarded<Database>& db, const std::string& entry) {
  auto text = cache_get(db, entry, kWebAnswerCacheAge);
  if (!text) return std::nullopt;
  auto response = read_answer<AidResponse>(*text);
  if (!response || response->status != "ok") return std::nullopt;
  return Answer{std::move(*text), std::move(response).value()};
}

Expected<Answer, AcoustIdError> fetch_answer(const HttpClient& client, const std::string& root,
                                             const std::string& key, const std::string& fingerprint,
                                             const std::string& seconds, RequestGate& gate,
                                             const NetClock& clock) {
  WebGet get;
  get.service = kAcoustIdService;
  get.url = root + "/v2/lookup";
  get.pairs = {{"client", key},
               {"meta", "recordings"},
               {"duration", seconds},
               {"fingerprint", fingerprint},
               {"format", "json"}};
  // A status 400 answer is let through so that the error code in its body can be read, which is
  // how a rejected key is told from other failures.
  get.accept_400 = true;
  get.gate = &gate;
  get.interval = kAcoustIdInterval;
  auto answer = get_with_retry(client, get, clock);
  if (!answer) return AcoustIdError{AcoustIdErrorKind::net, {}, answer.error()};
  if (!answer->body_fault.empty()) return unreadable(answer->body_fault);
  // Repaired before parsing, so the text that gets cached is the same text that was parsed.
  std::string text = utf8_lossy(std::move(answer->body));
  auto response = read_answer<AidResponse>(text);
  if (!response) return unreadable(response.error());
  return Answer{std::move(text), std::move(response).value()};
}

}  // namespace

Expected<std::vector<AidResult>, AcoustIdError> acoustid_lookup(
    const HttpClient& client, const std::string& root, const std::string& key,
    const std::string& fingerprint, uint32_t duration, Guarded<Database>* db, RequestGate& gate,
    const NetClock& clock) {
  const std::string seconds = std::to_string(duration);
  // The client key is not part of the entry, so stored answers outlive a change of key. The
  // duration is: the same fingerprint at 200 and at 201 seconds makes two entries.
  const std::string entry = cache_key("aid", {fingerprint, seconds});
  std::optional<Answer> answer;
  if (db) answer = cached_answer(*db, entry);
  if (!answer) {
    auto fetched = fetch_answer(client, root, key, fingerprint, seconds, gate, clock);
    if (!fetched) return fetched.error();
    answer = std::move(fetched).value();
  }
  AidResponse& response = answer->response;
  // Only a fetched answer can fail here, since cached_answer drops the others. Returning before
  // cache_put keeps error answers out of the cache.
  if (response.status != "ok") {
    if (!response.error) return api_error("error desconocido");
    if (response.error->code == kInvalidKeyCode) {
      return AcoustIdError{AcoustIdErrorKind::invalid_key, {}, {}};
    }
    return api_error(response.error->message);
  }
  // Stored again on every use, also from the cache, so a used entry stays fresh.
  if (db) cache_put(*db, entry, answer->text);
  // Equal scores keep the order of the answer: 0.5 (first), 0.9, 0.5 (second) becomes 0.9, 0.5
  // (first), 0.5 (second).
  std::stable_sort(response.results.begin(), response.results.end(),
                   [](const AidResult& a, const AidResult& b) { return a.score > b.score; });
  return std::move(response.results);
}

}  // namespace velmora

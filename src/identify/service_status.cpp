/*
 * Reports the online permission and the state of three web services, then writes the report as
 * JSON. service_status copies the settings once and asks one function per entry, in turn, so the
 * live requests run one after another. Each service function tests its switches, and AcoustID its
 * key, before it sends anything, which keeps a disabled or unpermitted service from being
 * contacted. Failures become an entry's message and do not stop the entries after it.
 */
#include "identify/service_status.h"

#include "identify/acoustid/acoustid.h"
#include "identify/musicbrainz/mb_client.h"
#include "identify/net/web_request.h"
#include "state/records.h"

namespace velmora {

namespace {

constexpr const char* kOff = "Desactivado.";
constexpr const char* kWaitingConsent = "Esperando el permiso online.";
constexpr const char* kConnected = "Conectado.";
// A fingerprint with no items: enough for the service to judge the key.
constexpr const char* kTestFingerprint = "AQAAAA";
constexpr uint32_t kTestDuration = 10;

ServiceStatus consent_entry(const Settings& s) {
  if (s.online_consent) {
    return {"Permiso online", true, true,
            "Activado: se envían búsquedas y huellas, nunca el audio."};
  }
  return {"Permiso online", false, false,
          "Desactivado: solo se usa el nombre del archivo y sus etiquetas."};
}

// `enabled` reflects the user's switch and `ok` the outcome: a service switched on but lacking
// consent is {true, false}, one switched off is {false, false}.
ServiceStatus musicbrainz_entry(AppState& state, const Settings& s, const NetClock& clock) {
  const char* name = "MusicBrainz";
  if (!s.use_musicbrainz) return {name, false, false, kOff};
  if (!s.online_consent) return {name, true, false, kWaitingConsent};
  // Uncached, so it asks the service itself; it still queues at the gate.
  const MbContext mb{state.client, state.mb_gate, state.urls.musicbrainz, nullptr, clock};
  auto found = mb_search_recordings(mb, "recording:\"test\"", 1);
  // Only an error fails the test; the recordings found are not looked at, so an empty result still
  // counts as connected.
  if (!found) return {name, true, false, net_error_text(found.error())};
  return {name, true, true, kConnected};
}

ServiceStatus acoustid_entry(AppState& state, const Settings& s, const NetClock& clock) {
  const char* name = "AcoustID";
  if (!s.use_acoustid) return {name, false, false, kOff};
  const std::string key = acoustid_key(s.acoustid_key);
  // Tested before consent, so a missing key is reported even while online use is not permitted.
  // The entry then counts as not enabled, although its switch is on.
  if (key.empty()) return {name, false, false, "Falta la clave gratuita de AcoustID."};
  if (!s.online_consent) return {name, true, false, kWaitingConsent};
  auto results = acoustid_lookup(state.client, state.urls.acoustid, key, kTestFingerprint,
                                 kTestDuration, nullptr, acoustid_gate(), clock);
  if (results) return {name, true, true, "Clave válida."};
  // Separates a bad key from a failed test: only invalid_key blames the key, and a net error
  // leaves the switch to be worded by the return below it.
  switch (results.error().kind) {
    case AcoustIdErrorKind::invalid_key:
      return {name, true, false, "Clave no válida."};
    // The service accepted the key and objected to something else.
    case AcoustIdErrorKind::api:
      return {name, true, true, "Clave válida."};
    // Not AcoustID's answer (a captive portal's page, a body cut short): the key is untested.
    case AcoustIdErrorKind::unreadable:
      return {name, true, false, "Respuesta inesperada de AcoustID: " + results.error().text};
    case AcoustIdErrorKind::net:
      break;
  }
  return {name, true, false, net_error_text(results.error().net)};
}

ServiceStatus coverart_entry(AppState& state, const Settings& s) {
  const char* name = "Cover Art Archive";
  // Covers are wanted only when both settings are on; either one off reads as disabled.
  if (!s.use_coverart || !s.fetch_artwork) return {name, false, false, kOff};
  if (!s.online_consent) return {name, true, false, kWaitingConsent};
  const HttpOutcome out = http_request(state.client, state.urls.coverart + "/", {}, 0, true);
  if (!out.ok()) return {name, true, false, "No responde."};
  const long code = out.response.status;
  // Any answer that shows the server is up will do, so redirects pass, and so does 405, which
  // refuses only the request method. A 404 or 500 is reported with its status.
  if ((code >= 200 && code <= 399) || code == 405) return {name, true, true, kConnected};
  return {name, true, false, "Respondió " + status_text(code)};
}

}  // namespace

std::vector<ServiceStatus> service_status(AppState& state, const NetClock& clock) {
  // One snapshot serves all the entries, so a setting changed while the requests run cannot make
  // them contradict each other.
  const Settings s = settings_snapshot(state);
  std::vector<ServiceStatus> out;
  out.push_back(consent_entry(s));
  out.push_back(musicbrainz_entry(state, s, clock));
  out.push_back(acoustid_entry(state, s, clock));
  out.push_back(coverart_entry(state, s));
  return out;
}

std::string service_status_json(const std::vector<ServiceStatus>& entries) {
  // Starts as an explicit array so that no entries give [] instead of null; the ordered type keeps
  // the keys in the order they are assigned.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ServiceStatus& e : entries) {
    nlohmann::ordered_json entry;
    entry["name"] = e.name;
    entry["enabled"] = e.enabled;
    entry["ok"] = e.ok;
    entry["message"] = e.message;
    out.push_back(std::move(entry));
  }
  return json_text(out);
}

}  // namespace velmora

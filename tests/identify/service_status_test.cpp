/*
 * Checks the four-entry report of service_status (consent, MusicBrainz, AcoustID, cover art)
 * against a loopback server, so the wording, the flags and the number of requests can be pinned
 * down without the real services. A test builds a Status, which points the application's URLs at
 * that server and writes consent and key into the settings; it may then swap canned replies or
 * switches before asking for the report. The entries come back in a fixed order, which is why the
 * tests index them by position. Some tests then read the server's request log to show what was, or
 * was not, sent.
 */
#include "identify/service_status.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_clock.h"
#include "fake_http.h"
#include "harness.h"
#include "identify/cache.h"

namespace velmora {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::Harness;

// One loopback server for the three services, told apart by path.
struct Services {
  // Held by the handler while it picks and copies a reply. This mutex and the replies are declared
  // before the server, so they exist before its handler can run and are destroyed after it.
  std::mutex mutex;
  FakeResponse musicbrainz{200, "OK", R"({"recordings":[]})", {}};
  FakeResponse acoustid{200, "OK", R"({"status":"ok","results":[]})", {}};
  // A 405 is the default here because the probe of the archive is a HEAD on "/", and the tests
  // count that refusal as "Conectado.": it proves that something answered.
  FakeResponse coverart{405, "Method Not Allowed", "", {}};
  // Routing is by path alone, since the services share one base URL. Whatever matches neither API
  // path, including the archive's "/", falls through to the cover art reply.
  FakeHttpServer server{[this](const FakeRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    if (r.path.starts_with("/ws/2/")) return musicbrainz;
    if (r.path == "/v2/lookup") return acoustid;
    return coverart;
  }};
  void point(AppState& state) {
    state.urls = {server.base_url(), server.base_url(), server.base_url()};
  }
};

// Application state, fake services and fake clock for one check. The default key is not blank, so
// AcoustID counts as configured unless a test passes another one.
struct Status {
  Harness h;
  Services services;
  FakeClock clock;
  Status(bool consent, const std::string& key = "k3y") {
    services.point(h.state());
    // The lock lasts until the constructor ends, so consent and key are both in place before a
    // test can call run().
    auto s = h.state().settings.lock();
    s->online_consent = consent;
    s->acoustid_key = key;
  }
  std::vector<ServiceStatus> run() { return service_status(h.state(), clock.clock()); }
};

// A 200 answer that declares more body than it sends.
FakeResponse cut_short(std::string body, size_t declared) {
  // The reply promises more bytes than the body holds. With 4096 declared and the 14 bytes of
  // {"status":"ok" sent, the client sees the connection close early and reports a transfer error.
  FakeResponse out{200, "OK", std::move(body), {}};
  out.declared_length = declared;
  return out;
}

// Compares one entry in full, message included. The service name is added to the later checks
// because this helper is called several times per test and the failing line alone would not tell
// which entry was wrong.
void expect_entry(const ServiceStatus& e, const char* name, bool enabled, bool ok,
                  const std::string& message) {
  EXPECT_EQ(e.name, name);
  EXPECT_EQ(e.enabled, enabled) << name;
  EXPECT_EQ(e.ok, ok) << name;
  EXPECT_EQ(e.message, message) << name;
}

// Without consent no request may leave, yet the entries still tell a service that waits for
// permission from one that lacks its key. The first half goes through the command to fix the exact
// JSON and its field order; the second calls the function directly.
TEST(ServiceStatusCommand, WithoutConsentNothingIsAsked) {
  // The environment can supply the AcoustID key too, so a value inherited from the shell would
  // change the results below.
  unsetenv("ACOUSTID_API_KEY");
  Status s(false);
  const auto answer = s.h.call("service_status");
  ASSERT_TRUE(answer.reply.ok) << answer.reply.text;
  EXPECT_EQ(
      answer.reply.text,
      R"([{"name":"Permiso online","enabled":false,"ok":false,"message":"Desactivado: solo se usa el nombre del archivo y sus etiquetas."},)"
      R"({"name":"MusicBrainz","enabled":true,"ok":false,"message":"Esperando el permiso online."},)"
      R"({"name":"AcoustID","enabled":true,"ok":false,"message":"Esperando el permiso online."},)"
      R"({"name":"Cover Art Archive","enabled":true,"ok":false,"message":"Esperando el permiso online."}])");
  EXPECT_TRUE(s.services.server.requests().empty());

  // A key made of blanks counts as missing, which also turns enabled to false. Once the
  // environment variable holds a key, the same settings give an enabled service that is merely
  // waiting for consent.
  Status no_key(false, "   ");
  expect_entry(no_key.run()[2], "AcoustID", false, false, "Falta la clave gratuita de AcoustID.");
  setenv("ACOUSTID_API_KEY", " env-key ", 1);
  expect_entry(no_key.run()[2], "AcoustID", true, false, "Esperando el permiso online.");
  unsetenv("ACOUSTID_API_KEY");
}

// Consent is given and a key is present, so the switches alone explain the "Desactivado." entries
// and the empty request log.
TEST(ServiceStatusCommand, SwitchedOffServicesSaySo) {
  Status s(true);
  {
    // The inner scope releases the settings before run() hands the same state to service_status.
    auto settings = s.h.state().settings.lock();
    settings->use_musicbrainz = false;
    settings->use_acoustid = false;
    settings->fetch_artwork = false;
  }
  const auto entries = s.run();
  expect_entry(entries[0], "Permiso online", true, true,
               "Activado: se envían búsquedas y huellas, nunca el audio.");
  expect_entry(entries[1], "MusicBrainz", false, false, "Desactivado.");
  expect_entry(entries[2], "AcoustID", false, false, "Desactivado.");
  expect_entry(entries[3], "Cover Art Archive", false, false, "Desactivado.");
  EXPECT_TRUE(s.services.server.requests().empty());
}

// Each service gets exactly one request, in the order of its entry. Empty result lists still count
// as connected, because the check asks whether the service answers and not whether it finds
// anything.
TEST(ServiceStatusCommand, OneLiveTestPerServiceUncached) {
  Status s(true);
  const auto entries = s.run();
  expect_entry(entries[1], "MusicBrainz", true, true, "Conectado.");
  expect_entry(entries[2], "AcoustID", true, true, "Clave válida.");
  expect_entry(entries[3], "Cover Art Archive", true, true, "Conectado.");
  const auto reqs = s.services.server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/ws/2/recording?query=recording%3A%22test%22&limit=1&fmt=json");
  EXPECT_EQ(reqs[1].target,
            "/v2/lookup?client=k3y&meta=recordings&duration=10&fingerprint=AQAAAA&format=json");
  EXPECT_EQ(reqs[2].method, "HEAD");
  EXPECT_EQ(reqs[2].target, "/");
  // These are the cache keys for the same query and limit, and for the same fingerprint and
  // duration. Both must be absent afterwards: a stored probe could later report a service as
  // working without asking it.
  EXPECT_FALSE(cache_get(s.h.state().db, cache_key("mb:search", {"recording:\"test\"", "1"}),
                         kCacheForever));
  EXPECT_FALSE(cache_get(s.h.state().db, cache_key("aid", {"AQAAAA", "10"}), kCacheForever));
  EXPECT_TRUE(s.h.state().mb_gate.last) << "the test search passes the gate";
}

TEST(ServiceStatusCommand, EachFailureBecomesItsEntrysText) {
  // One reply per service and the text and flag expected from it. The three services are
  // independent, so a single row can cover an unrelated situation for each.
  struct Case {
    const char* what;
    FakeResponse musicbrainz, acoustid, coverart;
    std::string mb_text, aid_text, caa_text;
    bool mb_ok, aid_ok, caa_ok;
  };
  // Just the fixed start of the message; what follows describes the parsing problem and is left
  // out of the comparison.
  const std::string unreadable = "Respuesta inesperada de MusicBrainz: ";
  // For AcoustID the body outweighs the HTTP status: two 400 replies differ only in their error,
  // and code 4 means a bad key while code 3 shows that the key was accepted. For MusicBrainz a
  // null "recordings" is unreadable, but an object without that field passes. In the last row 999
  // yields the client's own text for unknown codes, not the server's "Odd".
  const Case cases[] = {
      {"invalid key, not found, 404 cover",
       {404, "Not Found", "", {}},
       {400,
        "Bad Request",
        R"({"status":"error","error":{"code":4,"message":"invalid API key"}})",
        {}},
       {404, "Not Found", "", {}},
       "No encontrado",
       "Clave no válida.",
       "Respondió 404 Not Found",
       false,
       false,
       false},
      {"other service error, unreadable answers, 204 cover",
       {200, "OK", R"({"recordings":null})", {}},
       {400,
        "Bad Request",
        R"({"status":"error","error":{"code":3,"message":"invalid fingerprint"}})",
        {}},
       {204, "No Content", "", {}},
       unreadable,
       "Clave válida.",
       "Conectado.",
       false,
       true,
       true},
      {"a captive portal's page is no answer of AcoustID",
       {200, "OK", "{}", {}},
       {200, "OK", "<html><body>Inicie sesión</body></html>", {{"Content-Type", "text/html"}}},
       {503, "Service Unavailable", "", {}},
       "Conectado.",
       "Respuesta inesperada de AcoustID: ",
       "Respondió 503 Service Unavailable",
       true,
       false,
       false},
      {"an AcoustID answer cut short",
       {200, "OK", "{}", {}},
       cut_short(R"({"status":"ok")", 4096),
       {405, "Method Not Allowed", "", {}},
       "Conectado.",
       "Respuesta inesperada de AcoustID: transfer closed with",
       "Conectado.",
       true,
       false,
       true},
      {"well-formed JSON that is not AcoustID's",
       {200, "OK", "{}", {}},
       {200, "OK", R"({"results":[]})", {}},
       {405, "Method Not Allowed", "", {}},
       "Conectado.",
       "Respuesta inesperada de AcoustID: falta «status»",
       "Conectado.",
       true,
       false,
       true},
      {"a failed status without an error is still the service's own",
       {200, "OK", "{}", {}},
       {200, "OK", R"({"status":"failed"})", {}},
       {405, "Method Not Allowed", "", {}},
       "Conectado.",
       "Clave válida.",
       "Conectado.",
       true,
       true,
       true},
      {"busy services",
       {503, "X", "", {}},
       {403, "Forbidden", "", {}},
       {999, "Odd", "", {}},
       "MusicBrainz está saturado o no responde ahora mismo; vuelve a analizar más tarde",
       "AcoustID respondió 403 Forbidden",
       "Respondió 999 <unknown status code>",
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture per row gives each case its own server and state, so nothing carries over from
    // the row before.
    Status s(true);
    // The replies must be replaced before run(), since the handler copies them when a request
    // arrives.
    s.services.musicbrainz = c.musicbrainz;
    s.services.acoustid = c.acoustid;
    s.services.coverart = c.coverart;
    const auto entries = s.run();
    // Stops the test before the indexing below could read past the end of a shorter list.
    ASSERT_EQ(entries.size(), 4u);
    // MusicBrainz and AcoustID messages are matched by their start, because some end in details
    // from the parser or the transfer; the archive's text is compared whole.
    EXPECT_TRUE(entries[1].message.starts_with(c.mb_text)) << entries[1].message;
    EXPECT_EQ(entries[1].ok, c.mb_ok);
    EXPECT_TRUE(entries[2].message.starts_with(c.aid_text)) << entries[2].message;
    EXPECT_EQ(entries[2].ok, c.aid_ok);
    EXPECT_EQ(entries[3].message, c.caa_text);
    EXPECT_EQ(entries[3].ok, c.caa_ok);
  }
}

TEST(ServiceStatusCommand, UnreachableArchiveDoesNotRespond) {
  Status s(true);
  // Nothing listens on this port, so the connection itself fails. That must read "No responde."
  // and not "Respondió ...", which is kept for an archive that did send a status.
  s.h.state().urls.coverart = "http://127.0.0.1:" + std::to_string(test::closed_port());
  expect_entry(s.run()[3], "Cover Art Archive", true, false, "No responde.");
}

}  // namespace
}  // namespace velmora

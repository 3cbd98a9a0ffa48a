/*
 * Exercises the AcoustID lookup with a fake HTTP server and a fake clock, so that requests, waits
 * and stored answers can be compared exactly. A test usually builds a server from a canned answer,
 * calls run on a Lookup with the server's address, then checks the result together with the
 * recorded requests, the recorded sleeps or the cached entry. Runs on one Lookup share its gate,
 * and runs on one database share a single cache entry, because the fingerprint and the duration
 * stay the same. A test that needs an unpaced or uncached start therefore builds new ones.
 */
#include "identify/acoustid/acoustid.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_clock.h"
#include "fake_http.h"
#include "identify/cache.h"
#include "test_db.h"

namespace velmora {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

constexpr const char* kFingerprint = "AQADtEmSRZQs-_x";

struct Lookup {
  FakeClock clock;
  RequestGate gate;
  HttpClient client = *make_http_client();

  // With db null the lookup has no cache to answer from, so two runs in a row both reach the
  // server.
  Expected<std::vector<AidResult>, AcoustIdError> run(const std::string& root,
                                                      Guarded<Database>* db = nullptr) {
    // The fingerprint and 187 also make up the cache key, which tests rebuild with the text "187".
    // Changing the duration here alone would leave their stored entries unfound.
    return acoustid_lookup(client, root, "s3cret-key", kFingerprint, 187, db, gate, clock.clock());
  }
};

// The handler keeps its own copy of status and body, as it runs later, once per request, after the
// arguments are gone. Its reason phrase is a bare X, so no expected text can come from the status
// line.
FakeHttpServer::Handler answer(int status, std::string body) {
  return [=](const FakeRequest&) { return FakeResponse{status, "X", body, {}}; };
}

// For runs that must not ask the service: a lookup that succeeds with this address has taken its
// answer from the cache.
std::string closed_root() {
  return "http://127.0.0.1:" + std::to_string(test::closed_port());
}

TEST(AcoustIdKey, SettingFirstThenEnvironmentBothTrimmed) {
  struct Case {
    const char* setting;
    const char* env;  // null: unset
    const char* key;
  };
  // A setting made only of blanks counts as empty and gives way to the environment, and the
  // no-break space is trimmed like an ASCII one. With both blank or absent the key is empty.
  const Case cases[] = {
      {"  abc\t", "env", "abc"},
      {" \u00a0 ", " xyz ", "xyz"},
      {"", "   ", ""},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    // The environment belongs to the whole process, so each case must overwrite or remove what the
    // case before it left.
    if (c.env)
      setenv("ACOUSTID_API_KEY", c.env, 1);
    else
      unsetenv("ACOUSTID_API_KEY");
    EXPECT_EQ(acoustid_key(c.setting), c.key) << c.setting << "|" << (c.env ? c.env : "unset");
  }
  unsetenv("ACOUSTID_API_KEY");
}

TEST(AcoustIdLookup, SendsTheFivePairsInOrder) {
  FakeHttpServer server(answer(200, R"({"status":"ok","results":[]})"));
  Lookup l;
  ASSERT_TRUE(l.run(server.base_url()).ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v2/lookup");
  // The query is compared as one string, so reordering, renaming or escaping a pair differently
  // fails here.
  EXPECT_EQ(
      reqs[0].query,
      "client=s3cret-key&meta=recordings&duration=187&fingerprint=AQADtEmSRZQs-_x&format=json");
}

TEST(AcoustIdLookup, ReadsAnswersStrictly) {
  // Results are counted; an error is shown by its text; an unreadable answer by
  // its lead, since the reader's description follows it.
  constexpr const char* kUnreadable = "AcoustID: respuesta inesperada (";
  struct Case {
    const char* what;
    int status;
    const char* body;
    int results;        // -1: the lookup fails
    const char* error;  // the failure's text, or its start when unreadable
  };
  const Case cases[] = {
      {"no results key", 200, R"({"status":"ok"})", 0, nullptr},
      {"integer score", 200, R"({"status":"ok","results":[{"score":1}]})", 1, nullptr},
      {"unlisted key given twice", 200, R"({"status":"ok","id":1,"id":2})", 0, nullptr},
      {"null optional fields", 200,
       R"({"status":"ok","error":null,"results":[{"score":0.4,"recordings":[{"id":"r","title":null,"artists":null}]}]})",
       1, nullptr},
      {"invalid key in a 400 answer", 400,
       R"({"status":"error","error":{"code":4,"message":"invalid API key"}})", -1,
       "La clave de AcoustID no es válida"},
      {"another service error", 400,
       R"({"status":"error","error":{"code":3,"message":"invalid fingerprint"}})", -1,
       "AcoustID: invalid fingerprint"},
      {"not ok without error", 200, R"({"status":"failed"})", -1, "AcoustID: error desconocido"},
      {"code with a fraction", 400, R"({"status":"error","error":{"code":4.0,"message":"m"}})", -1,
       kUnreadable},
      {"error without message", 400, R"({"status":"error","error":{"code":4}})", -1, kUnreadable},
      {"text after the object", 200, R"({"status":"ok"} x)", -1, kUnreadable},
      {"status given twice", 200, R"({"status":"ok","status":"ok"})", -1, kUnreadable},
      {"null results", 200, R"({"status":"ok","results":null})", -1, kUnreadable},
      {"score as text", 200, R"({"status":"ok","results":[{"score":"1"}]})", -1, kUnreadable},
      {"recording without id", 200, R"({"status":"ok","results":[{"score":1,"recordings":[{}]}]})",
       -1, kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server(answer(c.status, c.body));
    // A new database per case, since the cases share one cache key: an ok answer stored by one
    // would otherwise be served to the next without a request.
    test::TestDb t;
    Lookup l;
    auto out = l.run(server.base_url(), &t.db);
    // Read without an age limit, so an empty result means that nothing was stored, not that the
    // entry was stale.
    const auto stored = cache_get(t.db, cache_key("aid", {kFingerprint, "187"}), kCacheForever);
    if (c.results >= 0) {
      ASSERT_TRUE(out.ok()) << acoustid_error_text(out.error());
      EXPECT_EQ(out->size(), static_cast<size_t>(c.results));
      EXPECT_EQ(stored, std::optional<std::string>(c.body)) << "an ok answer is stored as read";
    } else {
      ASSERT_FALSE(out.ok());
      // A prefix comparison serves both kinds of case: full texts match whole, and kUnreadable
      // matches only the lead before the reader's description.
      EXPECT_TRUE(acoustid_error_text(out.error()).starts_with(c.error))
          << acoustid_error_text(out.error());
      EXPECT_FALSE(stored) << "a failed answer is not stored";
    }
  }
}

TEST(AcoustIdLookup, EqualScoresKeepTheAnswersOrder) {
  // Scores 0.5, 0.9, 0.9 for a, b, c must come out as b, c, a: highest first, with the tie between
  // b and c left in the order of the answer. An unstable sort could swap those two.
  FakeHttpServer server(answer(200, R"({"status":"ok","results":[{"score":0.5,
      "recordings":[{"id":"a"}]},{"score":0.9,"recordings":[{"id":"b"}]},{"score":0.9,
      "recordings":[{"id":"c","artists":[{"name":"X","joinphrase":" & "},{"name":"Y"}]}]}]})"));
  Lookup l;
  auto out = l.run(server.base_url());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].recordings->at(0).id, "b");
  EXPECT_EQ((*out)[1].recordings->at(0).id, "c");
  // The spaces around the ampersand belong to the join phrase; trimming it would run the artists'
  // names together.
  EXPECT_EQ((*out)[1].recordings->at(0).artists->at(0).joinphrase, " & ");
  EXPECT_EQ((*out)[2].recordings->at(0).id, "a");
}

TEST(AcoustIdLookup, WebFailuresKeepTheirTexts) {
  struct Case {
    int status;
    const char* text;
  };
  // The server sends X as its reason, yet the 403 text says Forbidden, so that word has to be
  // derived from the code. The exact comparison also shows that nothing from the response body
  // reaches the user.
  const Case cases[] = {
      {404, "No encontrado"},
      {403, "AcoustID respondió 403 Forbidden"},
      {503, "AcoustID está saturado o no responde ahora mismo; vuelve a analizar más tarde"},
  };
  for (const Case& c : cases) {
    FakeHttpServer server(answer(c.status, "s3cret-key"));
    Lookup l;
    auto out = l.run(server.base_url());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, AcoustIdErrorKind::net);
    EXPECT_EQ(acoustid_error_text(out.error()), c.text);
  }
}

TEST(AcoustIdLookup, FreshCacheAnswersWithoutARequestAndIsRenewed) {
  test::TestDb t;
  const std::string key = cache_key("aid", {kFingerprint, "187"});
  const std::string body = R"({"status":"ok","results":[{"score":0.8}]})";
  // 29 days is still fresh and the 31 days used further down is stale, which puts the limit
  // between the two.
  cache_put_at(t.db, key, body, unix_now() - 29 * 86400);
  Lookup l;
  auto out = l.run(closed_root(), &t.db);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), 1u);
  EXPECT_TRUE(l.clock.sleeps().empty()) << "no gate, no retry";
  // The entry was 29 days old before the run, so it passes a 60 second limit only if the lookup
  // wrote it back with the current time.
  EXPECT_EQ(cache_get(t.db, key, 60), std::optional<std::string>(body)) << "stored again just now";

  // A stale entry is passed over; the service is asked.
  cache_put_at(t.db, key, body, unix_now() - 31 * 86400);
  FakeHttpServer server(answer(200, R"({"status":"ok"})"));
  auto fresh = l.run(server.base_url(), &t.db);
  ASSERT_TRUE(fresh.ok());
  // The stale entry holds one result and the server's answer none, so an empty list can only come
  // from the server.
  EXPECT_TRUE(fresh->empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AcoustIdLookup, AStoredAnswerThatNoLongerReadsIsAMissAndIsReplaced) {
  const std::string key = cache_key("aid", {kFingerprint, "187"});
  const std::string fresh = R"({"status":"ok","results":[{"score":0.7}]})";
  // Three ways to be unusable: not JSON at all, a service error, and a score of the wrong type. A
  // stored body has to go through the same strict reading as a fresh one before it counts as a
  // hit.
  const char* stored[] = {
      "<html>portal</html>",
      R"({"status":"error","error":{"code":4,"message":"invalid API key"}})",
      R"({"status":"ok","results":[{"score":"0.7"}]})",
  };
  for (const char* entry : stored) {
    SCOPED_TRACE(entry);
    test::TestDb t;
    cache_put(t.db, key, entry);
    FakeHttpServer server(answer(200, fresh));
    Lookup l;
    auto out = l.run(server.base_url(), &t.db);
    ASSERT_TRUE(out.ok()) << acoustid_error_text(out.error());
    EXPECT_EQ(out->size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(cache_get(t.db, key, kCacheForever), std::optional<std::string>(fresh));
  }
}

TEST(AcoustIdLookup, WithoutADatabaseStillPassesTheGate) {
  FakeHttpServer server(answer(200, R"({"status":"ok"})"));
  Lookup l;
  ASSERT_TRUE(l.run(server.base_url()).ok());
  ASSERT_TRUE(l.run(server.base_url()).ok());
  EXPECT_EQ(server.requests().size(), 2u);
  // Two runs give one sleep of 340, made by the second. The exact figure can be compared because
  // the lookup waits on the fake clock, and both runs must use the same Lookup for the gate to
  // remember the first.
  EXPECT_EQ(l.clock.sleeps(), (std::vector<long>{340})) << "the first pass never waits";
}

}  // namespace
}  // namespace velmora

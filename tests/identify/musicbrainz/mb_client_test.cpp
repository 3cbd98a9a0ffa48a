/*
 * Drives the MusicBrainz search and lookup calls against a local HTTP server and checks the
 * requests sent, how strictly the JSON is read, what the cache keeps and how failures are worded.
 * A test sets the server's answer, builds a context from a client's gate and fake clock, makes the
 * call, then inspects the result and the recorded requests. The gate and clock live as long as the
 * client, so calls made through one client affect each other's waiting. A database is passed only
 * where caching is under test.
 */
#include "identify/musicbrainz/mb_client.h"

#include <gtest/gtest.h>

#include <atomic>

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

constexpr const char* kMbid = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae";

// A MusicBrainz service whose answer the test sets.
struct Service {
  std::mutex mutex;
  int status = 200;
  std::string body = R"({"recordings":[]})";
  // The handler takes the same lock as answer(), so a request sees the status and body of one call
  // and not a mix. The server is declared last and so destroyed first, while the state its handler
  // uses still exists.
  FakeHttpServer server{[this](const FakeRequest&) {
    std::lock_guard<std::mutex> lock(mutex);
    return FakeResponse{status, "X", body, {}};
  }};
  void answer(int s, std::string b) {
    std::lock_guard<std::mutex> lock(mutex);
    status = s;
    body = std::move(b);
  }
};

// Owns what a context needs for a call. Without a database the context has no cache, so repeated
// calls reach the server.
struct Client {
  FakeClock clock;
  RequestGate gate;
  HttpClient http = *make_http_client();
  MbContext with(const std::string& root, Guarded<Database>* db = nullptr) {
    return MbContext{http, gate, root, db, clock.clock()};
  }
};

// The extra text goes in before the closing brace, so it must be empty or begin with a comma:
// `,"length":1` adds one more key after "unknown". The unknown key is in every body built here, so
// each of them also checks that such keys are skipped.
std::string recording(const std::string& extra) {
  return R"({"id":"r1","title":"Luz","unknown":{"deep":[1,2]})" + extra + "}";
}

TEST(MbSearch, SendsQueryLimitAndFormatAndReadsTheList) {
  Service s;
  s.answer(200, R"({"count":2,"recordings":[{"id":"a","title":"A","score":100},
      {"id":"b","title":"B","artist-credit":[{"name":"Ana","joinphrase":" & ",
      "artist":{"id":"x","name":"Ana María"}},{"name":"Rui","artist":{"id":"y","name":"Rui"}}]}]})");
  Client c;
  auto out = mb_search_recordings(c.with(s.server.base_url()), "recording:\"Luz\"", 25);
  ASSERT_TRUE(out.ok()) << net_error_text(out.error());
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].score, 100u);
  // A recording without an artist-credit key reads as one with an empty list, not as a failure.
  EXPECT_TRUE((*out)[0].artist_credit.empty());
  ASSERT_EQ((*out)[1].artist_credit.size(), 2u);
  EXPECT_EQ((*out)[1].artist_credit[0].artist.name, "Ana María");
  EXPECT_EQ((*out)[1].artist_credit[0].joinphrase, " & ");
  const auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/ws/2/recording");
  // The colon and the quotes of the query are percent-encoded, so they arrive as part of its
  // value.
  EXPECT_EQ(reqs[0].query, "query=recording%3A%22Luz%22&limit=25&fmt=json");
}

TEST(MbLookup, AsksForTheRecordingWithItsIncludes) {
  Service s;
  s.answer(200, recording(""));
  Client c;
  auto out = mb_lookup_recording(c.with(s.server.base_url()), kMbid);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->title, "Luz");
  EXPECT_FALSE(out->releases);
  // The plus signs between the includes are sent as %2B, since a bare plus in a query string is
  // commonly read as a space.
  EXPECT_EQ(s.server.requests()[0].target,
            std::string("/ws/2/recording/") + kMbid +
                "?inc=artists%2Breleases%2Brelease-groups%2Bmedia%2Bgenres%2Btags%2Bartist-credits"
                "&fmt=json");
}

// The identifier is percent-encoded, dots included, so its slashes, question mark and hash stay
// inside the last path segment instead of adding segments, a query or a fragment.
TEST(MbLookup, AnIdentifierCannotLeaveItsPathSegment) {
  Service s;
  s.answer(404, "");
  Client c;
  auto out = mb_lookup_recording(c.with(s.server.base_url()), "../../x?inc=a#b");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, NetErrorKind::not_found);
  EXPECT_EQ(s.server.requests()[0].path, "/ws/2/recording/%2E%2E%2F%2E%2E%2Fx%3Finc%3Da%23b");
}

TEST(MbRecords, ReadStrictly) {
  struct Case {
    const char* what;
    std::string body;
    bool reads;
  };
  // Null is accepted for a length and for a release's artist-credit, but not for a recording's. A
  // score must fit 32 unsigned bits, so 4294967296, one past the largest, fails. Repeating a known
  // key fails even inside a nested object, while repeating an unknown one does not.
  const Case cases[] = {
      {"unknown keys everywhere", recording(R"(,"releases":[{"id":"rel","title":"T","x":null,
          "release-group":{"id":"g","y":3},"media":[{"z":[],"track":[{"number":"A1","id":"t"}]}]}])"),
       true},
      {"length null", recording(R"(,"length":null)"), true},
      {"length with a fraction", recording(R"(,"length":1.5)"), false},
      {"length as exponent", recording(R"(,"length":2e5)"), false},
      {"recording artist-credit null", recording(R"(,"artist-credit":null)"), false},
      {"release artist-credit null",
       recording(R"(,"releases":[{"id":"rel","title":"T","artist-credit":null}])"), true},
      {"track and tracks both", recording(R"(,"releases":[{"id":"rel","title":"T",
          "media":[{"track":[{"number":"1"}],"tracks":[{"number":"2"}]}]}])"),
       true},
      {"track given twice", recording(R"(,"releases":[{"id":"rel","title":"T",
          "media":[{"track":[],"track":[]}]}])"),
       false},
      {"number as a number", recording(R"(,"releases":[{"id":"rel","title":"T",
          "media":[{"track":[{"number":1}]}]}])"),
       false},
      {"negative genre count", recording(R"(,"genres":[{"name":"pop","count":-2}])"), true},
      {"negative score", recording(R"(,"score":-1)"), false},
      {"score over 32 bits", recording(R"(,"score":4294967296)"), false},
      {"artist without id", recording(R"(,"artist-credit":[{"name":"A","artist":{"name":"A"}}])"),
       false},
      {"no title", R"({"id":"r1"})", false},
      {"text after the record", recording("") + " []", false},
      {"title given twice", recording(R"(,"title":"Otra")"), false},
      {"unknown key given twice", recording(R"(,"x":1,"x":2)"), true},
      {"a forged mark of a repeat", recording(R"(,"\u0001repeated":["title"])"), true},
      {"a repeat inside a list's object", recording(R"(,"releases":[{"id":"a","title":"T"},
          {"id":"b","title":"T","title":"U"}])"), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new server and client for each row, so no gate state or earlier request carries over.
    Service s;
    s.answer(200, k.body);
    Client c;
    auto out = mb_lookup_recording(c.with(s.server.base_url()), kMbid);
    EXPECT_EQ(out.ok(), k.reads);
    if (!out.ok()) {
      EXPECT_TRUE(net_error_text(out.error()).starts_with("Respuesta inesperada de MusicBrainz: "))
          << net_error_text(out.error());
    }
  }
  // The two track lists of one medium are kept apart.
  Service s;
  // Taken by position: index 6 is the row with both "track" and "tracks", so a row added above it
  // means changing this number.
  s.answer(200, cases[6].body);
  Client c;
  auto out = mb_lookup_recording(c.with(s.server.base_url()), kMbid);
  ASSERT_TRUE(out.ok());
  const Medium& m = out->releases->at(0).media->at(0);
  EXPECT_EQ(m.track->at(0).number, "1");
  EXPECT_EQ(m.tracks->at(0).number, "2");
}

// A missing list means nothing was found, while a null one means the answer can't be read.
TEST(MbSearch, RecordingsMissingIsEmptyAndNullIsUnreadable) {
  Service s;
  Client c;
  s.answer(200, R"({"count":0})");
  auto empty = mb_search_recordings(c.with(s.server.base_url()), "q", 1);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  s.answer(200, R"({"recordings":null})");
  auto null = mb_search_recordings(c.with(s.server.base_url()), "q", 2);
  ASSERT_FALSE(null.ok());
  EXPECT_EQ(null.error().kind, NetErrorKind::other);
}

TEST(MbGet, CachesPerQueryAndLimitWithoutPassingTheGate) {
  Service s;
  test::TestDb t;
  Client c;
  const auto mb = c.with(s.server.base_url(), &t.db);
  ASSERT_TRUE(mb_search_recordings(mb, "recording:\"Luz\"", 25).ok());
  ASSERT_TRUE(mb_search_recordings(mb, "recording:\"Luz\"", 50).ok());
  EXPECT_EQ(s.server.requests().size(), 2u) << "another limit is another entry";
  // The key is made of the query and the limit as text, so 25 and 50 are stored side by side.
  EXPECT_TRUE(cache_get(t.db, cache_key("mb:search", {"recording:\"Luz\"", "50"}), kCacheForever));

  const auto before = c.gate.last;
  const size_t sleeps = c.clock.sleeps().size();
  // From here a call that reached the service would fail, so success below has to come from the
  // cache.
  s.answer(503, "");
  ASSERT_TRUE(mb_search_recordings(mb, "recording:\"Luz\"", 25).ok());
  EXPECT_EQ(s.server.requests().size(), 2u) << "answered from the cache while the service is down";
  EXPECT_EQ(c.gate.last, before) << "the gate is not moved";
  EXPECT_EQ(c.clock.sleeps().size(), sleeps);

  s.answer(200, recording(""));
  ASSERT_TRUE(mb_lookup_recording(mb, kMbid).ok());
  // The body is stored as it was received, with the unknown key still in it.
  EXPECT_EQ(cache_get(t.db, std::string("mb:rec:") + kMbid, kCacheForever),
            std::optional<std::string>(recording("")));
}

TEST(MbGet, KeepsOnlyAnswersThatReadAndTakesAnEntryThatNoLongerReadsForAMiss) {
  const std::string key = std::string("mb:rec:") + kMbid;
  const std::string error_page = R"({"error":"Not Found"})";
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // in the cache before the calls
    // In seconds, taken off the current time when the entry is written.
    int64_t stored_age;
    std::string answer;
    bool reads;
    // One means the second call was answered from the cache, two means both had to ask.
    size_t requests;  // for two calls in a row
    // What the cache holds after both calls, with no value when there should be no entry.
    std::optional<std::string> kept;
  };
  // An answer is stored only if it reads as a recording, so an error page leaves the cache as it
  // was, even when an unreadable entry is already there. The stale entry would read well. Only its
  // age of 31 days, 2678400 seconds, makes the lookup pass it over.
  const Case cases[] = {
      {"a recording is stored and answers the repeat",
       {},
       0,
       recording(""),
       true,
       1,
       recording("")},
      {"well-formed JSON that is no recording is not stored", {}, 0, error_page, false, 2, {}},
      {"a text that is no JSON is not stored", {}, 0, "<html>busy</html>", false, 2, {}},
      {"a stored entry that no longer reads is a miss and is replaced", error_page, 0,
       recording(""), true, 1, recording("")},
      {"a stored entry that no longer reads stays a miss", error_page, 0, error_page, false, 2,
       error_page},
      {"a stale entry is passed over and replaced", recording(R"(,"length":1)"), 31 * 86400,
       recording(""), true, 1, recording("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service s;
    test::TestDb t;
    Client cl;
    const auto mb = cl.with(s.server.base_url(), &t.db);
    if (c.stored) cache_put_at(t.db, key, *c.stored, unix_now() - c.stored_age);
    s.answer(200, c.answer);
    for (int call = 0; call < 2; ++call) {
      auto out = mb_lookup_recording(mb, kMbid);
      ASSERT_EQ(out.ok(), c.reads);
      if (!out.ok()) {
        EXPECT_TRUE(
            net_error_text(out.error()).starts_with("Respuesta inesperada de MusicBrainz: "))
            << net_error_text(out.error());
      }
    }
    EXPECT_EQ(s.server.requests().size(), c.requests);
    // Read without an age limit, so an old entry that was not replaced would show up here.
    EXPECT_EQ(cache_get(t.db, key, kCacheForever), c.kept);
  }
}

TEST(MbSearch, AnErrorObjectIsNotKept) {
  Service s;
  test::TestDb t;
  Client c;
  // Well-formed JSON with status 200, so it is the null list that makes it fail and keeps it out
  // of the cache.
  s.answer(200, R"({"error":"rate limited","recordings":null})");
  auto out = mb_search_recordings(c.with(s.server.base_url(), &t.db), "q", 8);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(net_error_text(out.error()),
            "Respuesta inesperada de MusicBrainz: «recordings»: se esperaba una lista");
  EXPECT_FALSE(cache_get(t.db, cache_key("mb:search", {"q", "8"}), kCacheForever));
}

TEST(MbGet, WithoutADatabaseAlwaysAsksAndStillMovesTheGate) {
  Service s;
  Client c;
  const auto mb = c.with(s.server.base_url());
  ASSERT_TRUE(mb_search_recordings(mb, "recording:\"test\"", 1).ok());
  ASSERT_TRUE(mb_search_recordings(mb, "recording:\"test\"", 1).ok());
  EXPECT_EQ(s.server.requests().size(), 2u);
  // The first request goes straight through. The second comes at the same fake time and waits out
  // the gate's full 1100 ms.
  EXPECT_EQ(c.clock.sleeps(), (std::vector<long>{1100}));
}

// A 400 becomes a text with the service and the status. A 503 ends as the busy kind, whose text
// field holds just the service name.
TEST(MbGet, WebFailuresPassThrough) {
  Service s;
  Client c;
  s.answer(400, "{}");
  auto bad = mb_search_recordings(c.with(s.server.base_url()), "q", 8);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(net_error_text(bad.error()), "MusicBrainz respondió 400 Bad Request");
  s.answer(503, "{}");
  auto busy = mb_search_recordings(c.with(s.server.base_url()), "q", 8);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().kind, NetErrorKind::busy);
  EXPECT_EQ(busy.error().text, "MusicBrainz");
}

// Each special character gets its own backslash, so "&&" becomes two escaped ampersands and a
// backslash becomes two. Spaces and accented letters pass through unchanged.
TEST(EscapeLucene, EscapesTheSyntaxCharactersOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"AC/DC: Live!", "AC\\/DC\\: Live\\!"},
      {"Canción de año", "Canción de año"},
      {"a && b || c", "a \\&\\& b \\|\\| c"},
      {"+-&|!(){}[]^\"~*?:\\/", "\\+\\-\\&\\|\\!\\(\\)\\{\\}\\[\\]\\^\\\"\\~\\*\\?\\:\\\\\\/"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_lucene(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora

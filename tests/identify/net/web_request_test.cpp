/*
 * Tests the layer that sends a WebGet and decides whether to try again, and the gate that spaces
 * out requests to a service. get_with_retry is run against loopback servers with a FakeClock, so
 * its waits are recorded instead of spent, and the tests compare the number of requests, the list
 * of sleeps and the error kind. wait_turn is checked for its spacing and for letting callers
 * through in the order of their tickets, which needs real threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "fake_clock.h"
#include "fake_http.h"
#include "identify/net/web_request.h"

namespace velmora {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

// Answers the given statuses in turn, the last one from then on.
FakeHttpServer::Handler statuses(std::vector<int> codes) {
  // A lambda that held the atomic itself could not be copied. Through the shared_ptr, copies of
  // the handler advance one common count.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [codes, next](const FakeRequest&) {
    // With {503, 503, 200} the index runs 0, 1, 2 and then stays at 2. The list must not be empty,
    // since size() - 1 would wrap around and codes[i] would read past the end.
    const size_t i = std::min(next->fetch_add(1), codes.size() - 1);
    return FakeResponse{codes[i], "Whatever", "body " + std::to_string(codes[i]), {}};
  };
}

HttpClient client() {
  // Returned by value, so a test can change timeout_ms or resolve on its own copy.
  return *make_http_client();
}

// With accept_400 set, a 400 comes back as an answer for the caller to read instead of an error;
// the table below has a case for both settings.
WebGet get(std::string service, std::string url, bool accept_400 = false) {
  WebGet out;
  out.service = std::move(service);
  out.url = std::move(url);
  out.accept_400 = accept_400;
  return out;
}

TEST(GetWithRetry, MapsStatusesAndRetriesPassingOnes) {
  struct Case {
    const char* what;
    std::vector<int> codes;
    bool accept_400;
    // Tries the server should see, which is one more than the number of sleeps.
    size_t requests;
    // Waits in milliseconds, growing by 1500 per try. The fourth try is the last, so no wait
    // follows it and a persistent 503 gives 1500, 3000, 4500.
    std::vector<long> sleeps;
    long answered;  // 0: a failure
    // Compared only when answered is 0, so the empty kind in the successful rows has no meaning.
    NetErrorKind kind;
    // What the error carries depends on its kind: the bare service name for busy, nothing for
    // not_found, a whole sentence for other. The phrase in that sentence belongs to the code,
    // since the server sends "Whatever" as its reason for all of them.
    std::string text;
  };
  const std::vector<Case> cases = {
      {"busy four times",
       {503},
       false,
       4,
       {1500, 3000, 4500},
       0,
       NetErrorKind::busy,
       "MusicBrainz"},
      {"busy twice then fine", {503, 503, 200}, false, 3, {1500, 3000}, 200, {}, ""},
      {"rate limit and server error are passing",
       {429, 500, 204},
       false,
       3,
       {1500, 3000},
       204,
       {},
       ""},
      {"not found at once", {404}, false, 1, {}, 0, NetErrorKind::not_found, ""},
      {"400 refused",
       {400},
       false,
       1,
       {},
       0,
       NetErrorKind::other,
       "MusicBrainz respondió 400 Bad Request"},
      {"400 accepted", {400}, true, 1, {}, 400, {}, ""},
      {"418 at once",
       {418},
       false,
       1,
       {},
       0,
       NetErrorKind::other,
       "MusicBrainz respondió 418 I'm a teapot"},
      {"code without a phrase",
       {499},
       false,
       1,
       {},
       0,
       NetErrorKind::other,
       "MusicBrainz respondió 499 <unknown status code>"},
      {"redirect not followed",
       {304},
       false,
       1,
       {},
       0,
       NetErrorKind::other,
       "MusicBrainz respondió 304 Not Modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server and clock per case let the request count and the list of sleeps start from
    // zero.
    FakeHttpServer server(statuses(c.codes));
    FakeClock clock;
    auto out = get_with_retry(
        client(), get("MusicBrainz", server.base_url() + "/ws/2/recording", c.accept_400),
        clock.clock());
    EXPECT_EQ(server.requests().size(), c.requests);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    if (c.answered) {
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(out->status, c.answered);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().kind, c.kind);
      EXPECT_EQ(out.error().text, c.text);
    }
  }
}

TEST(GetWithRetry, RefusedConnectionIsRetriedAndUnbuildableRequestIsNot) {
  FakeClock clock;
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  auto refused = get_with_retry(client(), get("AcoustID", closed, true), clock.clock());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, NetErrorKind::busy);
  EXPECT_EQ(net_error_text(refused.error()),
            "AcoustID está saturado o no responde ahora mismo; vuelve a analizar más tarde");
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{1500, 3000, 4500}));

  // A second clock is needed because the first already holds three sleeps. The gopher address is
  // turned down before anything is sent, so there is nothing to wait for, yet the caller still
  // sees busy.
  FakeClock once;
  auto unbuildable =
      get_with_retry(client(), get("AcoustID", "gopher://127.0.0.1/", true), once.clock());
  ASSERT_FALSE(unbuildable.ok());
  EXPECT_EQ(unbuildable.error().kind, NetErrorKind::busy);
  EXPECT_TRUE(once.sleeps().empty());
}

TEST(GetWithRetry, AFailedTlsHandshakeIsRetriedLikeAFailureToConnect) {
  // This server replies in plain HTTP where the client expects a TLS handshake, so the connection
  // opens and the handshake then fails.
  test::RawReplyServer server("HTTP/1.1 200 OK\r\n\r\n");
  FakeClock clock;
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/v2/lookup";
  auto out = get_with_retry(client(), get("AcoustID", url, true), clock.clock());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, NetErrorKind::busy);
  // Connections are counted here, as no HTTP request gets through: one try and three retries.
  EXPECT_EQ(server.connections(), 4u);
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{1500, 3000, 4500}));
}

TEST(GetWithRetry, AnInterimAnswerAloneIsRetriedLikeNoAnswer) {
  using std::chrono::milliseconds;
  // The hold decides how the exchange ends after the interim 100. At 1 ms the server closes first;
  // at 400 ms it outlasts the client's 200 ms timeout, so the client gives up on a silent
  // connection.
  for (const milliseconds hold : {milliseconds(1), milliseconds(400)}) {
    SCOPED_TRACE(hold.count() > 1 ? "then silent" : "then closed");
    test::RawReplyServer server("HTTP/1.1 100 Continue\r\n\r\n", hold);
    HttpClient quick = client();
    // Must stay below the longer hold, or both rounds would end with the server closing and the
    // silent case would go untested.
    quick.timeout_ms = 200;
    FakeClock clock;
    auto out = get_with_retry(quick, get("MusicBrainz", "http://127.0.0.1:" +
                                                            std::to_string(server.port()) + "/"),
                              clock.clock());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, NetErrorKind::busy);
    EXPECT_EQ(clock.sleeps(), (std::vector<long>{1500, 3000, 4500}));  // four tries
  }
}

TEST(GetWithRetry, EncodesPairsInOrderAndLeavesABareUrlAlone) {
  FakeHttpServer server(statuses({200}));
  // No pairs are set, so the target has to arrive as /a, without a trailing question mark.
  ASSERT_TRUE(get_with_retry(client(), get("X", server.base_url() + "/a")).ok());
  WebGet with_pairs = get("X", server.base_url() + "/a");
  with_pairs.pairs = {{"query", "recording:\"a b\""}, {"fmt", "json"}};
  ASSERT_TRUE(get_with_retry(client(), with_pairs).ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/a");
  EXPECT_EQ(reqs[1].target, "/a?query=recording%3A%22a+b%22&fmt=json");
}

// A redirect the rule refuses is one that could not be handled: Busy at once, and
// nothing is sent where it led. The names stand for hosts outside; all of them are
// answered on loopback.
TEST(GetWithRetry, ARefusedRedirectIsBusyAtOnceAndSendsNothingThere) {
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    // This changes the environment of the whole process, so tests that run later in it see these
    // variables unset too.
    unsetenv(proxy);  // each request must reach the stand-ins directly
  }
  FakeHttpServer inside([](const FakeRequest&) { return FakeResponse{200, "OK", "inside", {}}; });
  const std::string port = std::to_string(inside.port());
  const struct {
    const char* what;
    std::string from_host;
    std::string to;
    size_t asked_inside;
    bool follows;
  } cases[] = {
      {"from outside to a loopback address", "music.example", inside.base_url() + "/a", 0, false},
      {"from outside to a name that leads to loopback", "music.example",
       "http://intranet.example:" + port + "/a", 0, false},
      {"within loopback", "127.0.0.1", inside.base_url() + "/a", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer service([&](const FakeRequest&) {
      return FakeResponse{302, "Found", "", {{"Location", c.to}}};
    });
    HttpClient named = client();
    const std::string service_port = std::to_string(service.port());
    // Entries read name:port:address and spare the test a DNS lookup. In the second case the
    // target therefore looks like an outside name, and its loopback address shows only when the
    // connection is made.
    named.resolve = {"music.example:" + service_port + ":127.0.0.1",
                     "intranet.example:" + port + ":127.0.0.1"};
    // The inside server is shared by the cases, so the check below uses the difference from this
    // count.
    const size_t before = inside.requests().size();
    FakeClock clock;
    auto out = get_with_retry(
        named, get("Cover Art Archive", "http://" + c.from_host + ":" + service_port + "/front"),
        clock.clock());
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(inside.requests().size() - before, c.asked_inside);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(out.ok(), c.follows);
    if (out.ok()) {
      EXPECT_EQ(utf8_lossy(out->body), "inside");
    } else {
      EXPECT_EQ(net_error_text(out.error()),
                "Cover Art Archive está saturado o no responde ahora mismo; vuelve a analizar más "
                "tarde");
    }
  }
}

TEST(GetWithRetry, FollowsTenRedirectsAndNoMore) {
  for (const int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    FakeHttpServer server([hops](const FakeRequest& r) {
      // The path is the step number: /3 gives 3 and is redirected to /4, until the step equals
      // hops.
      const int step = std::stoi(r.path.substr(1));
      if (step == hops) return FakeResponse{200, "OK", "there", {}};
      return FakeResponse{
          307, "Temporary Redirect", "", {{"Location", "/" + std::to_string(step + 1)}}};
    });
    FakeClock clock;
    auto out =
        get_with_retry(client(), get("MusicBrainz", server.base_url() + "/0"), clock.clock());
    EXPECT_EQ(out.ok(), hops == 10);
    // Both rounds stop at 11 requests for different reasons. With 10 hops, /0 to /10 are asked and
    // /10 answers 200; with 11, /10 is one more redirect, and /11 is not asked for.
    EXPECT_EQ(server.requests().size(), 11u);
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

TEST(GetText, ReadsInvalidUtf8WithReplacementCharacters) {
  FakeHttpServer server([](const FakeRequest&) {
    return FakeResponse{
        200, "OK", "caf\xE9 \xC3\xA9", {{"Content-Type", "text/plain; charset=latin1"}}};
  });
  auto text = get_text(client(), get("MusicBrainz", server.base_url() + "/"));
  ASSERT_TRUE(text.ok());
  // The lone E9 byte is not valid UTF-8 and becomes U+FFFD, while C3 A9 stays é. The latin1
  // charset in the header is not applied; if it were, the first word would end in é.
  EXPECT_EQ(*text, "caf\xEF\xBF\xBD \xC3\xA9");
}

TEST(NetErrorText, ShowsEachCase) {
  EXPECT_EQ(
      net_error_text(net_busy("Cover Art Archive")),
      "Cover Art Archive está saturado o no responde ahora mismo; vuelve a analizar más tarde");
  EXPECT_EQ(net_error_text(net_not_found()), "No encontrado");
  EXPECT_EQ(net_error_text(net_other("Respuesta inesperada de MusicBrainz: x")),
            "Respuesta inesperada de MusicBrainz: x");
}

TEST(WaitTurn, SpacesPassesByTheIntervalInArrivalOrder) {
  RequestGate gate;
  FakeClock clock;
  wait_turn(gate, kMusicBrainzInterval, clock.clock());
  EXPECT_TRUE(clock.sleeps().empty()) << "the first pass never waits";

  // The clock only moves when slept on; what each caller slept tells the spacing
  // (reading the clock after a pass would race with the next caller's sleep).
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&] { wait_turn(gate, kMusicBrainzInterval, clock.clock()); });
  }
  for (auto& t : callers) t.join();
  // The third pass is due two intervals after the first, 1100 + 1100, whichever thread got there
  // first.
  EXPECT_EQ(clock.elapsed_ms(), 2200);
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{1100, 1100}));
}

TEST(WaitTurn, SleepsOnlyTheRestOfTheInterval) {
  RequestGate gate;
  FakeClock clock;
  wait_turn(gate, kAcoustIdInterval, clock.clock());
  clock.clock().sleep(std::chrono::milliseconds(300));
  wait_turn(gate, kAcoustIdInterval, clock.clock());
  clock.clock().sleep(std::chrono::milliseconds(500));
  wait_turn(gate, kAcoustIdInterval, clock.clock());
  // 300 and 500 are the test's own sleeps on the same clock. The 40 is the gate's: it completes a
  // 340 ms interval after 300 have gone by. After 500 the interval is already over, so the last
  // pass adds nothing.
  EXPECT_EQ(clock.sleeps(), (std::vector<long>{300, 40, 500}));
}

TEST(WaitTurn, LetsCallersThroughInTheOrderTheyArrived) {
  RequestGate gate;
  std::mutex mutex;
  std::vector<int> order;
  // Each caller reads its clock only while its turn lasts, so the reads tell the order.
  auto clock_of = [&](int who) {
    NetClock c = system_net_clock();
    c.now = [&, who] {
      std::lock_guard<std::mutex> lock(mutex);
      // Several reads in a row by one caller leave a single entry, so the result does not depend
      // on how often wait_turn reads the clock in a turn.
      if (order.empty() || order.back() != who) order.push_back(who);
      return std::chrono::steady_clock::now();
    };
    // Returns at once; otherwise the one-hour interval would be waited out for real.
    c.sleep = [](std::chrono::nanoseconds) {};
    return c;
  };
  // The first caller sleeps in the gate until all the others have queued.
  std::atomic<bool> release{false};
  NetClock holder = clock_of(-1);
  holder.sleep = [&](std::chrono::nanoseconds) {
    while (!release) std::this_thread::yield();
  };
  // Spins until n tickets have been handed out. It takes the gate's own mutex, so it can get on
  // only if the caller sleeping in the gate has let go of that mutex.
  const auto queued = [&](uint64_t n) {
    while (true) {
      std::lock_guard<std::mutex> lock(gate.mutex);
      if (gate.next_ticket == n) return;
    }
  };
  // Makes the gate look as if it had just been passed. On a fresh gate the first caller would go
  // straight through, and nobody would be held up behind it.
  gate.last = std::chrono::steady_clock::now();
  std::vector<std::thread> callers;
  callers.emplace_back([&] { wait_turn(gate, std::chrono::hours(1), holder); });
  std::vector<NetClock> clocks;
  // Filled completely before the threads start, because they refer to elements of this vector and
  // a later push_back could move them.
  for (int i = 0; i < 4; ++i) clocks.push_back(clock_of(i));
  for (int i = 0; i < 4; ++i) {
    // Caller i starts once i + 1 tickets are out, the holder's and those of the callers before it.
    // This fixes the arrival order that the final check expects.
    queued(static_cast<uint64_t>(i + 1));
    callers.emplace_back([&, i] { wait_turn(gate, std::chrono::hours(1), clocks[i]); });
  }
  // Five tickets are the holder's and the four callers', so they are all in the queue before the
  // holder wakes.
  queued(5);
  release = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace velmora

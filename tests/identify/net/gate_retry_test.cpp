/*
 * Checks that first attempts and retries alike pass through the request gate, with several callers
 * sharing it in simulated time. A scripted server answers each caller with its own run of 503 and
 * 429 statuses and notes when each request arrives. After the callers have run, the tests work
 * only on those arrival times: the gaps between neighbours, the number in any second and the
 * growing waits of each caller. Results and request counts show where retrying stops.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "fake_http.h"
#include "identify/acoustid/acoustid.h"
#include "identify/musicbrainz/mb_client.h"
#include "sim_clock.h"

namespace velmora {
namespace {

using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::SimClock;

enum class Service { acoustid, musicbrainz };

// The time is in simulated milliseconds, and the caller is the request's whole query string.
struct Arrival {
  long at_ms;
  std::string caller;
};

// Each caller is told apart by its query; its n-th request gets the n-th status of
// the row's script, then 200 from there on.
struct ScriptedService {
  std::vector<int> script;
  SimClock* clock = nullptr;
  std::mutex mutex{};
  std::map<std::string, size_t> seen{};
  std::vector<Arrival> arrivals{};

  FakeResponse answer(const FakeRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    // The time is read under the lock, so arrivals are stored in the order of their times.
    arrivals.push_back({clock->now_ms(), r.query});
    const size_t n = seen[r.query]++;
    const int status = n < script.size() ? script[n] : 200;
    if (status != 200) return {status, "X", "", {}};
    return {200, "OK", r.path == "/v2/lookup" ? R"({"status":"ok"})" : R"({"recordings":[]})", {}};
  }
};

TEST(RequestGate, EveryAttemptFirstOrRetryWaitsItsTurn) {
  struct Case {
    const char* what;
    Service service;
    size_t callers;
    std::vector<int> script;  // per caller
    // Callers times attempts: two failures and a success for four callers make 12, and a caller
    // that stays busy stops after four attempts, giving 16.
    size_t requests;
    bool answered;
  };
  const Case cases[] = {
      {"one caller, busy to the end", Service::musicbrainz, 1, {503, 503, 503, 503}, 4, false},
      {"four callers, one 503 each", Service::musicbrainz, 4, {503}, 8, true},
      {"four callers, two 429 each", Service::musicbrainz, 4, {429, 429}, 12, true},
      {"four callers, 503 then 429", Service::acoustid, 4, {503, 429}, 12, true},
      {"four callers, busy to the end", Service::acoustid, 4, {503, 503, 503, 503}, 16, false},
      {"eight callers, one 503 each", Service::acoustid, 8, {503}, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RequestGate gate;
    SimClock sim({&gate});
    ScriptedService service{c.script, &sim};
    FakeHttpServer server([&](const FakeRequest& r) { return service.answer(r); });
    const HttpClient http = *make_http_client();
    // Ints rather than bools, because vector<bool> packs neighbours into shared words, and callers
    // writing their own entries at the same time would clash.
    std::vector<int> answered(c.callers, 0);
    sim.run(c.callers, [&](size_t i) {
      const std::string tag = "caller" + std::to_string(i);
      if (c.service == Service::acoustid) {
        answered[i] =
            acoustid_lookup(http, server.base_url(), "key", tag, 100, nullptr, gate, sim.clock())
                .ok();
      } else {
        const MbContext mb{http, gate, server.base_url(), nullptr, sim.clock()};
        answered[i] = mb_search_recordings(mb, tag, 1).ok();
      }
    });
    EXPECT_EQ(answered, std::vector<int>(c.callers, c.answered));

    const auto arrivals = service.arrivals;
    ASSERT_EQ(arrivals.size(), c.requests);
    // A retry takes a new pass instead of reusing the one from its first attempt.
    EXPECT_EQ(gate.serving, c.requests) << "one pass for every request";
    const long interval = c.service == Service::acoustid ? 340 : 1100;
    for (size_t k = 1; k < arrivals.size(); ++k) {
      EXPECT_GE(arrivals[k].at_ms - arrivals[k - 1].at_ms, interval) << "request " << k;
    }
    // At most 3 AcoustID requests in any second (and 1 MusicBrainz request).
    const size_t per_second = c.service == Service::acoustid ? 3 : 1;
    // Comparing a request with the one three places earlier shows that no four fall within a
    // second: three gaps of 340 ms make 1020 ms.
    for (size_t k = per_second; k < arrivals.size(); ++k) {
      EXPECT_GE(arrivals[k].at_ms - arrivals[k - per_second].at_ms, 1000) << "request " << k;
    }
    // A caller's n-th retry comes at least n × 1.5 s after its previous attempt.
    std::map<std::string, std::vector<long>> by_caller;
    for (const Arrival& a : arrivals) by_caller[a.caller].push_back(a.at_ms);
    for (const auto& [caller, times] : by_caller) {
      for (size_t n = 1; n < times.size(); ++n) {
        EXPECT_GE(times[n] - times[n - 1], static_cast<long>(1500 * n)) << caller;
      }
    }
  }
}

TEST(RequestGate, ALoneRetryWaitsItsPlannedTimeThenTheGate) {
  RequestGate gate;
  SimClock sim({&gate});
  ScriptedService service{{503, 503, 503, 503}, &sim};
  FakeHttpServer server([&](const FakeRequest& r) { return service.answer(r); });
  const HttpClient http = *make_http_client();
  sim.run(1, [&](size_t) {
    const MbContext mb{http, gate, server.base_url(), nullptr, sim.clock()};
    EXPECT_FALSE(mb_search_recordings(mb, "q", 1).ok());
  });
  std::vector<long> times;
  for (const Arrival& a : service.arrivals) times.push_back(a.at_ms);
  // The waits of 1500, 3000 and 4500 ms add up to these times. Each is longer than the gate's 1100
  // ms, so the gate adds nothing. If its interval were added on top, the second request would come
  // at 2600.
  EXPECT_EQ(times, (std::vector<long>{0, 1500, 4500, 9000}));
}

}  // namespace
}  // namespace velmora

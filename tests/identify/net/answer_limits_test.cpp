/*
 * Feeds the web clients oversized, compressed, cut-off, slow and deeply nested answers, and checks
 * that each call ends with the right text within limits on bytes sent and heap used. Small
 * builders describe a response, a local server plays it, and one function makes the chosen call
 * and turns its result or error into a string. Each row is a single exchange with its own server,
 * client, gate and clock. The checks also require that none of these answers leads to a second
 * request or a wait.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fake_clock.h"
#include "fake_http.h"
#include "harness.h"
#include "heap_meter.h"
#include "identify/acoustid/acoustid.h"
#include "identify/musicbrainz/mb_client.h"
#include "identify/net/web_request.h"

namespace velmora {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::HeapMeter;

constexpr size_t kMiB = size_t{1} << 20;

enum class Ask { search, lookup, acoustid, cover };

// Opened as binary so that compressed bytes arrive unchanged. A file that can't be opened gives an
// empty string.
std::string fixture_bytes(const std::string& name) {
  std::ifstream in(test::fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `chunks` × 64 KiB of JSON-ish filler after `lead`.
FakeResponse stream(std::string lead, size_t chunks, bool declared = true) {
  FakeResponse out{200, "OK", std::move(lead), {}};
  out.chunk = std::string(64 * 1024, ' ');
  out.chunks = chunks;
  // Without a declared length the client can't refuse the body from its headers and has to count
  // the bytes as they come.
  out.omit_length = !declared;
  return out;
}

// The row using this lets at most 1 MiB leave the server, so the cap has to act on the inflated
// size and not on the bytes received.
FakeResponse gzip_bomb() {
  return {200, "OK", fixture_bytes("answers/zeros-64m.gz"), {{"Content-Encoding", "gzip"}}};
}

// The declared length must be larger than the body. With 4096 declared and the 15 bytes of
// `{"recordings":[` sent, 4081 are still missing, the number the expected text names.
FakeResponse cut_short(std::string body, size_t declared) {
  FakeResponse out{200, "OK", std::move(body), {}};
  out.declared_length = declared;
  return out;
}

// 200 pauses of 20 ms take about 4 seconds, so a 300 ms timeout ends the call although bytes keep
// arriving.
FakeResponse trickle() {
  FakeResponse out{200, "OK", "{", {}};
  out.chunk = " ";
  out.chunks = 200;
  out.pause = std::chrono::milliseconds(20);
  return out;
}

FakeResponse json(std::string body) {
  return {200, "OK", std::move(body), {}};
}

// Each piece must end with a one-character separator, because the last character is removed before
// the tail: two of "{}," become "{},{}".
std::string repeated(const std::string& piece, size_t times, const std::string& lead,
                     const std::string& tail) {
  std::string out = lead;
  out.reserve(lead.size() + piece.size() * times + tail.size());
  for (size_t i = 0; i < times; ++i) out += piece;
  if (times > 0) out.pop_back();  // the last separator
  return out + tail;
}

// What the call answered: its failure's text, or "N recordings" / "N bytes".
std::string ask(Ask what, const std::string& root, long timeout_ms, FakeClock& clock) {
  HttpClient http = *make_http_client();
  http.timeout_ms = timeout_ms;
  // A new gate on each call, so the first request has nothing to wait for and any recorded sleep
  // would come from a retry.
  RequestGate gate;
  const MbContext mb{http, gate, root, nullptr, clock.clock()};
  switch (what) {
    case Ask::search: {
      auto out = mb_search_recordings(mb, "q", 8);
      return out ? std::to_string(out->size()) + " recordings" : net_error_text(out.error());
    }
    case Ask::lookup: {
      auto out = mb_lookup_recording(mb, "mbid");
      return out ? "1 recording" : net_error_text(out.error());
    }
    case Ask::acoustid: {
      auto out = acoustid_lookup(http, root, "key", "AQAA", 10, nullptr, gate, clock.clock());
      return out ? std::to_string(out->size()) + " results" : acoustid_error_text(out.error());
    }
    case Ask::cover: {
      WebGet get;
      get.service = kCoverArtService;
      get.url = root + "/release/x/front-1200";
      // Covers carry their own cap, larger than the one for JSON: 192 chunks of 64 KiB, 12582912
      // bytes, must pass, while 640 chunks, 40 MiB, must not.
      get.max_body = kMaxCoverBytes;
      auto out = get_with_retry(http, get, clock.clock());
      return out ? std::to_string(out->body.size()) + " bytes" : net_error_text(out.error());
    }
  }
  return {};
}

TEST(AnswerLimits, HostileBodiesEndWithTheirTextsInBoundedMemory) {
  struct Case {
    const char* what;
    Ask ask;
    FakeResponse response;
    std::string text;  // the whole answer, or its start when it ends with the client's words
    size_t max_sent;   // body bytes the server got out before the client hung up
    size_t max_heap;
    long timeout_ms = 20000;
  };
  const std::string ok_recording = R"({"id":"a","title":"b"},)";
  // A declared length over the cap gets a heap limit of 4 MiB, against 24 MiB when undeclared,
  // since it can be refused before the body is collected. In the row of empty objects the error
  // names item 0, the first one without an id.
  const Case cases[] = {
      {"a declared length over the cap", Ask::search, stream(R"({"recordings":[)", 1024),
       "Respuesta demasiado grande de MusicBrainz.", 24 * kMiB, 4 * kMiB},
      {"an undeclared length over the cap", Ask::search, stream(R"({"recordings":[)", 1024, false),
       "Respuesta demasiado grande de MusicBrainz.", 24 * kMiB, 24 * kMiB},
      {"a gzip bomb, counted once inflated", Ask::search, gzip_bomb(),
       "Respuesta demasiado grande de MusicBrainz.", kMiB, 24 * kMiB},
      {"an AcoustID answer over the cap", Ask::acoustid, stream(R"({"status":"ok",)", 1024, false),
       "Respuesta demasiado grande de AcoustID.", 24 * kMiB, 24 * kMiB},
      {"a cover over its own cap", Ask::cover, stream("", 640),
       "Respuesta demasiado grande de Cover Art Archive.", 24 * kMiB, 4 * kMiB},
      {"a cover over the JSON cap but within its own", Ask::cover, stream("", 192),
       "12582912 bytes", 12 * kMiB, 14 * kMiB},
      {"a body cut short", Ask::search, cut_short(R"({"recordings":[)", 4096),
       "Respuesta inesperada de MusicBrainz: transfer closed with 4081 bytes remaining to read",
       kMiB, kMiB},
      {"an AcoustID body cut short", Ask::acoustid, cut_short(R"({"status":"ok")", 4096),
       "AcoustID: respuesta inesperada (transfer closed with 4082 bytes remaining to read)", kMiB,
       kMiB},
      {"a trickling body", Ask::search, trickle(),
       "Respuesta inesperada de MusicBrainz: Operation timed out after ", kMiB, kMiB, 300},
      {"deep nesting", Ask::search,
       json(R"({"recordings":)" + std::string(300000, '[') + std::string(300000, ']') + "}"),
       "Respuesta inesperada de MusicBrainz: anidamiento demasiado profundo", kMiB, 8 * kMiB},
      {"many small recordings", Ask::search,
       json(repeated(ok_recording, 60000, R"({"recordings":[)", "]}")), "60000 recordings",
       2 * kMiB, 96 * kMiB},
      {"many empty objects", Ask::search, json(repeated("{},", 600000, R"({"recordings":[)", "]}")),
       "Respuesta inesperada de MusicBrainz: «recordings»: [0]: falta «id»", 2 * kMiB, 96 * kMiB},
      {"an error object to a lookup", Ask::lookup, json(R"({"error":"Not Found"})"),
       "Respuesta inesperada de MusicBrainz: falta «id»", kMiB, kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server([&](const FakeRequest&) { return c.response; });
    FakeClock clock;
    // Created after the server and the clock, and read right after the call, so neither their
    // setup nor the checks below count towards the peak.
    const HeapMeter heap;
    const std::string answered = ask(c.ask, server.base_url(), c.timeout_ms, clock);
    const size_t peak = heap.peak_growth();
    // Compared by its start, because the timeout text goes on with the elapsed time, which varies.
    EXPECT_TRUE(answered.starts_with(c.text)) << answered;
    EXPECT_EQ(server.requests().size(), 1u) << "never asked again";
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_LE(server.body_bytes_sent(), c.max_sent);
    if (HeapMeter::available()) {
      EXPECT_LE(peak, c.max_heap) << "peak heap " << peak;
    }
  }
}

}  // namespace
}  // namespace velmora

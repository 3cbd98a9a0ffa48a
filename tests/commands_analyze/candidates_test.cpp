/*
 * Drives the search_candidates and apply_candidate commands through the test harness, with a local
 * HTTP server answering in place of MusicBrainz and the cover art service. A test first sets the
 * search body, the settings or the stored tracks, then calls a command by name. It then compares
 * the reply text, the track held in the state, the events sent and the requests the server
 * recorded.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "fake_http.h"
#include "harness.h"

namespace velmora {
namespace {

using nlohmann::json;
using test::Answer;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::Harness;
using test::sample_track;
using Strings = std::vector<std::string>;

constexpr const char* kRecording =
    R"({"id":"rec1","title":"Noite Clara","length":200000,"artist-credit":[{"name":"Banda Sol",)"
    R"("artist":{"id":"a1","name":"Banda Sol"}}],"releases":[{"id":"rel1","title":"Album Claro",)"
    R"("status":"Official","date":"2001-03-04","release-group":{"id":"rg1","primary-type":"Album"}}]})";

// The handler captures this and reads mutex and search, so both are declared before server: they
// are built before it and destroyed after it. Paths are compared whole, which keeps the search
// apart from the lookup of rec1; any other path, cover requests included, gets a 404.
struct MusicBrainz {
  std::mutex mutex;
  std::string search = R"({"recordings":[]})";
  FakeHttpServer server{[this](const FakeRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    if (r.path == "/ws/2/recording") return FakeResponse{200, "OK", search, {}};
    if (r.path == "/ws/2/recording/rec1") return FakeResponse{200, "OK", kRecording, {}};
    return FakeResponse{404, "Not Found", "{}", {}};
  }};
};

struct Session {
  // Declared before the harness, so the server has an address when the constructor body needs one
  // and is still there while the harness is torn down.
  MusicBrainz mb;
  Harness h;
  explicit Session(bool consent = true) {
    h.state().urls.musicbrainz = mb.server.base_url();
    h.state().urls.coverart = mb.server.base_url();  // no cover there
    auto settings = h.state().settings.lock();
    settings->online_consent = consent;
  }
  // Cover requests reach the same server, so only paths that begin with /ws/2/ are counted; each
  // comparison adds 0 or 1.
  size_t mb_requests() {
    size_t n = 0;
    for (const auto& r : mb.server.requests()) n += r.path.rfind("/ws/2/", 0) == 0;
    return n;
  }
  std::string last_query() {
    const auto requests = mb.server.requests();
    return requests.empty() ? "" : requests.back().query;
  }
};

TEST(SearchCandidates, AnswersTheRecordingsInOrder) {
  Session s;
  // The first recording has no score and must come out as 0. The second has neither credit nor
  // releases, which gives an empty artist but a null album and year.
  s.mb.search = std::string(R"({"recordings":[)") + kRecording +
                R"(,{"id":"bare","title":"Sem Nada","score":77}]})";
  // The id matches no track, which does not matter while the query has text.
  const Answer a = s.h.call("search_candidates", {{"id", "nobody"}, {"query", " a/b:c "}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(a.reply.text,
            R"([{"artist":"Banda Sol","title":"Noite Clara","album":"Album Claro","year":"2001",)"
            R"("mbid":"rec1","score":0},{"artist":"","title":"Sem Nada","album":null,"year":null,)"
            R"("mbid":"bare","score":77}])");
  // The whole text escaped as one free-text query, with limit 8.
  const std::string q = s.last_query();
  // Each special character gets a backslash before the percent-encoding: a/b:c becomes a\/b\:c,
  // then a%5C%2Fb%5C%3Ac.
  EXPECT_NE(q.find("a%5C%2Fb%5C%3Ac"), std::string::npos) << q;
  EXPECT_NE(q.find("limit=8"), std::string::npos) << q;
}

TEST(SearchCandidates, EmptyQueryUsesTheProposal) {
  Session s;
  Track t = sample_track("t1", "/m/x.mp3");
  t.info.proposed.artist = "Banda Sol";
  s.h.add_track(t);
  s.h.add_track(sample_track("empty", "/m/y.mp3"));
  EXPECT_TRUE(s.h.call("search_candidates", {{"id", "t1"}, {"query", "   "}}).reply.ok);
  // The & straight after the artist shows that nothing was added for the missing title.
  EXPECT_NE(s.last_query().find("query=Banda+Sol&"), std::string::npos) << s.last_query();
  struct Case {
    const char* id;
    const char* error;
  };
  // Without query text the track matters: one id is known but has nothing proposed to search for,
  // the other is not in the list.
  for (const Case c : {Case{"empty", "Escribe un artista o un título"},
                       Case{"nobody", "La canción ya no está en la lista"}}) {
    const Answer a = s.h.call("search_candidates", {{"id", c.id}, {"query", ""}});
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.text, c.error);
  }
}

TEST(SearchCandidates, SettingsRefusals) {
  // No track x exists, yet the replies are about the settings, so those are checked before the
  // track is looked up.
  Session off(false);
  EXPECT_EQ(off.h.call("search_candidates", {{"id", "x"}, {"query", "q"}}).reply.text,
            "Activa la identificación online en Ajustes para buscar en MusicBrainz.");
  EXPECT_EQ(off.h.call("apply_candidate", {{"id", "x"}, {"mbid", "rec1"}}).reply.text,
            "Activa la identificación online en Ajustes.");
  Session no_mb;
  no_mb.h.state().settings.lock()->use_musicbrainz = false;
  EXPECT_EQ(no_mb.h.call("search_candidates", {{"id", "x"}, {"query", "q"}}).reply.text,
            "MusicBrainz está desactivado en Ajustes.");
  EXPECT_TRUE(off.mb.server.requests().empty());
}

TEST(ApplyCandidate, RebuildsTheProposalWithHighConfidence) {
  Session s;
  s.h.state().settings.lock()->use_musicbrainz = false;  // the lookup is made anyway
  Track t = sample_track("t1", "/m/Banda Sol - Noite Clara (Remix).mp3");
  // A successful choice turns failed into ready but leaves the old error text in place.
  t.info.status = TrackStatus::failed;
  t.info.error = "earlier";
  t.info.sources = {"filename"};
  t.info.proposed.comment = "kept";
  s.h.add_track(t);
  const Answer a = s.h.call("apply_candidate", {{"id", "t1"}, {"mbid", "rec1"}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  const json info = a.json();
  EXPECT_EQ(info["status"], "ready");
  EXPECT_EQ(info["error"], "earlier");
  EXPECT_EQ(info["confidence"], "high");
  EXPECT_EQ(info["proposed"]["title"], "Noite Clara");  // no version added
  EXPECT_EQ(info["proposed"]["album"], "Album Claro");
  EXPECT_EQ(info["proposed"]["comment"], "kept");
  EXPECT_EQ(info["sources"], json(Strings{"filename", "musicbrainz", "manual"}));
  EXPECT_EQ(info["notes"],
            json(Strings{"Elegido a mano en MusicBrainz.", "Sin carátula oficial disponible."}));
  EXPECT_EQ(info["match_basis"], json(Strings{"Elegido a mano en MusicBrainz"}));
  // A recording picked by hand was not scored against the file, so the score is null rather than
  // 0.
  EXPECT_TRUE(info["match_score"].is_null());
  EXPECT_EQ(info["proposed_file_name"], "Banda Sol - Noite Clara.mp3");
  EXPECT_EQ(find_track(s.h.state(), "t1")->recording_mbid, "rec1");
  const auto events = s.h.events_named("track-updated");
  ASSERT_EQ(events.size(), 1u);
  // The page receives the same track by event as in the reply.
  EXPECT_EQ(json::parse(events[0].payload), info);

  // Again: answered from the cache, sources not repeated; a done track stays done.
  find_track(s.h.state(), "t1");
  s.h.state().tracks.lock()->front().info.status = TrackStatus::done;
  // Counted after the first call, so an equal number later proves that the second one made no
  // MusicBrainz request.
  const size_t before = s.mb_requests();
  const Answer again = s.h.call("apply_candidate", {{"id", "t1"}, {"mbid", "rec1"}});
  EXPECT_EQ(again.json()["sources"], json(Strings{"filename", "musicbrainz", "manual"}));
  EXPECT_EQ(again.json()["status"], "done");
  EXPECT_EQ(s.mb_requests(), before);
}

TEST(ApplyCandidate, Failures) {
  Session s;
  EXPECT_EQ(s.h.call("apply_candidate", {{"id", "nobody"}, {"mbid", "rec1"}}).reply.text,
            "La canción ya no está en la lista");
  s.h.add_track(sample_track("t1", "/m/x.mp3"));
  // The server has no route for this id and answers 404, which must leave the track as it was and
  // send no event.
  const Answer a = s.h.call("apply_candidate", {{"id", "t1"}, {"mbid", "missing"}});
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "No encontrado");
  EXPECT_EQ(find_track(s.h.state(), "t1")->info.confidence, Confidence::none);
  EXPECT_TRUE(s.h.events().empty());
}

}  // namespace
}  // namespace velmora

/*
 * Runs identify_online as a whole against one loopback server that plays the online services, and
 * checks the outcome it fills in. A test sets the canned answers in Services, then Stage::run
 * passes the readings taken from the file name, the settings and perhaps a fingerprint. The
 * outcome starts with medium confidence and the single source filename, so the tests can see what
 * the online step adds: proposed fields, sources, match basis and notes. Request counts per path
 * show which queries were made or spared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "fake_http.h"
#include "harness.h"
#include "identify/online/identify_online.h"
#include "identify/scoring/similarity.h"

namespace velmora {
namespace {

using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::Harness;
using Strings = std::vector<std::string>;

// A fragment rather than a whole object: recording_json puts it after a comma and closes the
// brace. The expected album "Album Claro" and year "2001" come from here.
constexpr const char* kRelease =
    R"("releases":[{"id":"rel1","title":"Album Claro","status":"Official","date":"2001-03-04",)"
    R"("release-group":{"id":"rg1","primary-type":"Album"}}])";

std::string recording_json(const std::string& id, const std::string& title,
                           const std::string& artist, uint64_t length_ms) {
  // The arguments are pasted in without escaping, so they must not contain quotes or backslashes.
  // The artist goes in twice, as the credited name and as the artist's own.
  return R"({"id":")" + id + R"(","title":")" + title + R"(","length":)" +
         std::to_string(length_ms) + R"(,"artist-credit":[{"name":")" + artist +
         R"(","artist":{"id":"a1","name":")" + artist + R"("}}],)" + kRelease + "}";
}

// AcoustID and MusicBrainz on one loopback server, answering what the test sets.
struct Services {
  std::mutex mutex;
  std::string acoustid = R"({"status":"ok","results":[]})";
  int search_status = 200;
  std::string search = R"({"recordings":[]})";
  std::map<std::string, std::string> lookups;
  std::string cover;  // the front cover of release rel1, when set
  // Declared after the fields its handler reads: members are built in order and destroyed in
  // reverse, so the answers exist before the server starts and until it has gone.
  FakeHttpServer server{[this](const FakeRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    // While cover is empty this is skipped and the request ends in the 404 below, which is how the
    // tests get the kNoCover note.
    if (!cover.empty() && r.path == "/release/rel1/front-1200") {
      return FakeResponse{200, "OK", cover, {{"Content-Type", "image/jpeg"}}};
    }
    if (r.path == "/v2/lookup") return FakeResponse{200, "OK", acoustid, {}};
    if (r.path == "/ws/2/recording") return FakeResponse{search_status, "X", search, {}};
    const std::string prefix = "/ws/2/recording/";
    // A lookup carries the recording id after the prefix. An id that the test has not stored falls
    // through to 404.
    if (r.path.rfind(prefix, 0) == 0) {
      auto it = lookups.find(r.path.substr(prefix.size()));
      if (it != lookups.end()) return FakeResponse{200, "OK", it->second, {}};
    }
    return FakeResponse{404, "Not Found", "{}", {}};
  }};

  size_t count(const std::string& path) {
    size_t n = 0;
    // Compares whole paths, so searches on /ws/2/recording are not mixed up with lookups of a
    // single recording below it.
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
};

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kNoCover = "Sin carátula oficial disponible.";

SourceReading reading(OptText artist, OptText title) {
  SourceReading g;
  g.artist = std::move(artist);
  g.title = std::move(title);
  g.source = "filename";
  return g;
}

SourceComparison comparison(std::vector<SourceReading> readings) {
  SourceComparison c;
  c.readings = std::move(readings);
  // The first reading is taken as the best one, so the list must not be empty.
  c.best = c.readings.front();
  c.parse.cleaned = "Banda Sol Noite Clara";
  c.order_clear = true;
  return c;
}

struct Stage {
  Services services;
  Harness h;
  Settings settings;
  Track track;
  IdentifyOutcome outcome;

  Stage() {
    // The three service addresses point to the same server, and its handler tells them apart by
    // path.
    h.state().urls = {services.server.base_url(), services.server.base_url(),
                      services.server.base_url()};
    settings.online_consent = true;
    // Off by default, so that a test without a fingerprint deals with MusicBrainz alone;
    // fingerprint() turns it on.
    settings.use_acoustid = false;
    track.info.id = "t1";
    track.info.file_name = "Banda Sol - Noite Clara.mp3";
    outcome.duration_secs = 200.0;
    outcome.confidence = Confidence::medium;
    outcome.sources = {"filename"};
  }
  void run(const SourceComparison& cmp, std::optional<Fingerprint> analysis = {}) {
    identify_online(h.app(), outcome, cmp, track, settings, analysis);
  }
  Fingerprint fingerprint() {
    // Changes the settings as well as returning a value. In s.run(..., s.fingerprint()) the
    // argument is evaluated before the body of run, so identify_online already sees AcoustID
    // enabled.
    settings.use_acoustid = true;
    settings.acoustid_key = "test-key";
    return Fingerprint{{1, 2, 3}, "AQAAAA", 200.0, std::nullopt};
  }
};

std::string aid_answer(double score, const std::string& artists) {
  // The artists text is pasted right after the title, so it must be empty or begin with a comma.
  // The score is written with six decimals, 0.9 as 0.900000.
  return R"({"status":"ok","results":[{"score":)" + std::to_string(score) +
         R"(,"recordings":[{"id":"rec1","title":"Noite Clara")" + artists + "}]}]}";
}

TEST(IdentifyOnline, StrongSearchMatchIsConfirmedAndApplied) {
  Stage s;
  // 201000 ms against the stage's 200 s gives the one-second difference in the match basis, close
  // enough for high confidence.
  const std::string rec = recording_json("rec1", "Noite Clara", "Banda Sol", 201000);
  s.services.search = R"({"recordings":[)" + rec + "]}";
  s.services.lookups["rec1"] = rec;
  s.services.cover = file_bytes(test::fixture("artwork/rotated.jpg"));
  // The second reading swaps artist and title. It would be worth a query of its own, which makes
  // the single search below meaningful.
  s.run(comparison({reading("Banda Sol", "Noite Clara"), reading("Noite Clara", "Banda Sol")}));
  EXPECT_EQ(s.services.count("/ws/2/recording"), 1u);  // strong at once: no second query
  EXPECT_EQ(s.services.count("/ws/2/recording/rec1"), 1u);
  EXPECT_EQ(s.outcome.confidence, Confidence::high);
  EXPECT_EQ(s.outcome.sources, (Strings{"filename", "musicbrainz", "coverart"}));
  ASSERT_TRUE(s.outcome.artwork);
  EXPECT_EQ(s.outcome.artwork->mime, "image/jpeg");
  EXPECT_EQ(s.outcome.proposed.album, "Album Claro");
  EXPECT_EQ(s.outcome.proposed.year, "2001");
  EXPECT_EQ(s.outcome.recording_mbid, "rec1");
  EXPECT_EQ(s.outcome.match_basis, (Strings{"Título coincide: 100 %", "Artista coincide: 100 %",
                                            "Duración: diferencia de 1 s"}));
  EXPECT_EQ(s.outcome.match_score, 100);
  EXPECT_TRUE(s.outcome.notes.empty());
}

TEST(IdentifyOnline, LooserMatchOfAnAmbiguousNameExplainsItself) {
  Stage s;
  // 207.5 s is 7.5 s away from the track. Title and artist still match in full, but the gap holds
  // confidence at medium and adds the note on duration.
  const std::string rec = recording_json("rec1", "Noite Clara", "Banda Sol", 207500);
  s.services.search = R"({"recordings":[)" + rec + "]}";
  s.services.lookups["rec1"] = rec;
  SourceComparison cmp = comparison({reading("Banda Sol", "Noite Clara")});
  // Causes the second note, which tells the user how the order of artist and title was settled.
  cmp.parse.ambiguous = true;
  s.run(cmp);
  EXPECT_EQ(s.outcome.confidence, Confidence::medium);
  EXPECT_EQ(s.outcome.notes,
            (Strings{"La duración no coincide del todo con la grabación encontrada.",
                     "Orden artista/título resuelto con MusicBrainz: el artista es «Banda Sol».",
                     kNoCover}));
}

TEST(IdentifyOnline, NearestCandidateThatIsNotEnough) {
  Stage s;
  s.services.search =
      R"({"recordings":[)" + recording_json("far", "Outra Coisa", "Zeca", 200000) + "]}";
  s.run(comparison({reading("Banda Sol", "Noite Clara")}));
  // The percentages come from the scoring functions themselves, so a change in scoring does not
  // break this test. Title and artist use different ones, similarity and similarity_loose.
  const auto pct = [](double v) { return std::to_string(std::lround(v * 100)); };
  EXPECT_EQ(s.outcome.notes,
            Strings{"Lo más parecido en MusicBrainz no basta: «Outra Coisa» de Zeca (título " +
                    pct(similarity("Outra Coisa", "Noite Clara")) + " %, artista " +
                    pct(similarity_loose("Zeca", "Banda Sol")) + " %)."});
  EXPECT_EQ(s.outcome.confidence, Confidence::medium);
  // A candidate that falls short is named in the note but not looked up.
  EXPECT_EQ(s.services.count("/ws/2/recording/far"), 0u);
}

TEST(IdentifyOnline, SearchesAtMostThreeTitledReadings) {
  Stage s;
  s.run(comparison({reading("A", "Uno"), reading("B", std::nullopt), reading("C", "  "),
                    reading("D", "Dos"), reading("E", "Tres"), reading("F", "Cuatro")}));
  // B has no title and C has a blank one, so neither uses up a search. Four titled readings
  // remain, and the limit of three leaves one of them out.
  EXPECT_EQ(s.services.count("/ws/2/recording"), 3u);
  EXPECT_EQ(s.outcome.notes,
            Strings{"No aparece en MusicBrainz: es normal en edits, mashups y versiones de DJ."});
}

TEST(IdentifyOnline, FailedSearchStopsAndBecomesANote) {
  Stage s;
  // A 404 is not retried, so the failure comes back without waits and the request count equals the
  // number of searches.
  s.services.search_status = 404;
  s.outcome.notes = {"antes"};
  s.run(comparison({reading("A", "Uno"), reading("B", "Dos")}));
  // The second reading is not tried after the failure.
  EXPECT_EQ(s.services.count("/ws/2/recording"), 1u);
  ASSERT_GE(s.outcome.notes.size(), 2u);
  EXPECT_EQ(s.outcome.notes[0], "antes");
  EXPECT_EQ(s.outcome.notes[1], "No encontrado");
}

TEST(IdentifyOnline, NoTitleNoSearch) {
  Stage s;
  s.outcome.notes = {"MusicBrainz: servicio ocupado"};
  s.run(comparison({reading("A", std::nullopt)}));
  EXPECT_TRUE(s.services.server.requests().empty());
  EXPECT_EQ(s.outcome.notes.size(), 1u);  // a note already names MusicBrainz
}

TEST(IdentifyOnline, FingerprintOnlyWhenMusicBrainzIsOff) {
  Stage s;
  s.settings.use_musicbrainz = false;
  // The AcoustID answer below names no artist, so this value has to survive while the title is
  // replaced.
  s.outcome.proposed.artist = "Mantido";
  s.services.acoustid = aid_answer(0.9, "");
  s.run(comparison({reading("Banda Sol", "Noite")}), s.fingerprint());
  EXPECT_EQ(s.outcome.proposed.title, "Noite Clara");
  EXPECT_EQ(s.outcome.proposed.artist, "Mantido");
  EXPECT_EQ(s.outcome.confidence, Confidence::medium);
  EXPECT_EQ(s.outcome.match_basis, Strings{"Huella de audio: 90 %"});
  EXPECT_EQ(s.outcome.match_score, 90);
  EXPECT_EQ(s.outcome.sources, (Strings{"filename", "acoustid"}));
  EXPECT_EQ(s.outcome.notes,
            Strings{"Identificada solo por la huella (MusicBrainz desactivado): revísala."});

  Stage weak;
  weak.settings.use_musicbrainz = false;
  // 0.84 brings neither a title nor a note where 0.9 brought both, so the bar for relying on the
  // fingerprint alone lies between them.
  weak.services.acoustid = aid_answer(0.84, "");
  weak.run(comparison({reading("Banda Sol", "Noite")}), weak.fingerprint());
  EXPECT_FALSE(weak.outcome.proposed.title);
  EXPECT_TRUE(weak.outcome.notes.empty());
  EXPECT_EQ(weak.outcome.confidence, Confidence::medium);
}

TEST(IdentifyOnline, WeakPickIsNotLookedUpButStillCounts) {
  Stage s;
  // At 0.49 the recording is not looked up and the name search runs instead, yet acoustid is still
  // listed as a source.
  s.services.acoustid = aid_answer(0.49, "");
  s.run(comparison({reading("Banda Sol", "Noite Clara")}), s.fingerprint());
  EXPECT_EQ(s.services.count("/v2/lookup"), 1u);
  EXPECT_EQ(s.services.count("/ws/2/recording/rec1"), 0u);
  EXPECT_EQ(s.services.count("/ws/2/recording"), 1u);
  EXPECT_EQ(s.outcome.sources, (Strings{"filename", "acoustid"}));
}

TEST(IdentifyOnline, FingerprintContradictingTheFileNameIsCapped) {
  Stage s;
  s.services.acoustid = aid_answer(0.9, "");
  // Title and artist have next to nothing in common with the file name. The fingerprint's version
  // is still proposed, but confidence stays at medium despite the 0.9 score.
  s.services.lookups["rec1"] = recording_json("rec1", "Xyz Qwv", "Zyk", 200000);
  s.run(comparison({reading("Banda Sol", "Noite Clara")}), s.fingerprint());
  const std::string contradiction =
      "Contradicción: el archivo dice «Banda Sol — Noite Clara», la huella dice «Zyk — Xyz Qwv»";
  EXPECT_EQ(s.outcome.confidence, Confidence::medium);
  EXPECT_EQ(s.outcome.proposed.title, "Xyz Qwv");
  ASSERT_FALSE(s.outcome.match_basis.empty());
  EXPECT_EQ(s.outcome.match_basis.front(), "Huella de audio: 90 %");
  // The contradiction closes the list that the fingerprint score opens; entries in between are
  // left unchecked. The same sentence, with a request to check it, is also the first note.
  EXPECT_EQ(s.outcome.match_basis.back(), contradiction);
  EXPECT_EQ(s.outcome.notes, (Strings{contradiction + ". Revísala antes de procesar.", kNoCover}));
  EXPECT_EQ(s.outcome.sources, (Strings{"filename", "acoustid", "musicbrainz"}));
  EXPECT_EQ(s.services.count("/ws/2/recording"), 0u);  // no search after a found match
}

}  // namespace
}  // namespace velmora

/*
 * Checks how a cover is fetched for a matched recording, using a fake archive that answers by
 * path. The walk asks for the release's front picture at 1200 and then 500, then does the same for
 * the release group, and stops at the first usable picture. Missing and very small bodies are
 * passed over, while a larger body that is no image ends the walk. Fetch holds the inputs and the
 * outcome; a test fills it and the archive's answers, calls run, and reads the paths asked, the
 * artwork, the sources and the notes.
 */
#include "identify/coverart/cover_art.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "fake_clock.h"
#include "fake_http.h"
#include "harness.h"

namespace velmora {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

const std::string kRelease = "/release/rel-1";
const std::string kGroup = "/release-group/grp-1";

// A real picture from the fixtures, since a body must be both large enough and decodable to be
// accepted.
std::string jpeg() {
  std::ifstream in(test::fixture("artwork/rotated.jpg"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The ids must agree with kRelease and kGroup, from which the archive's paths are built. Without a
// group the walk has only the release's two paths.
Recording matched(bool with_group = true) {
  Release rel;
  rel.id = "rel-1";
  rel.title = "Album";
  rel.status = "Official";
  if (with_group) rel.release_group = ReleaseGroup{"grp-1", "Album", std::nullopt};
  Recording r;
  r.id = "rec";
  r.title = "T";
  r.releases = std::vector<Release>{rel};
  return r;
}

// Answers by path; every other path is a missing cover.
struct Archive {
  // The handler reads this map through this, so an Archive must stay where it was built, and the
  // map is declared before the server in order to outlive it. Fill it before run.
  std::map<std::string, FakeResponse> answers;
  FakeHttpServer server{[this](const FakeRequest& r) {
    const auto it = answers.find(r.path);
    return it == answers.end() ? FakeResponse{404, "Not Found", "{}", {}} : it->second;
  }};
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }
};

struct Fetch {
  IdentifyOutcome outcome;
  Track track;
  Settings settings;
  FakeClock clock;
  HttpClient client = *make_http_client();
  void run(Archive& archive, const Recording& r = matched()) {
    fetch_cover_art(outcome, track, r, settings, client, archive.server.base_url(), clock.clock());
  }
};

FakeResponse ok(std::string body) {
  return {200, "OK", std::move(body), {}};
}
FakeResponse status(int code) {
  return {code, "X", "", {}};
}

TEST(CoverArt, TriesReleaseThenGroupAndTakesTheFirstRealPicture) {
  Archive a;
  a.answers[kGroup + "/front-1200"] = ok(jpeg());
  Fetch f;
  f.outcome.sources = {"filename", "musicbrainz"};
  f.run(a);
  // The group's 500 size is absent from the list: the walk ended at the 1200 one. The 404 answers
  // before it leave no note once a picture is found.
  EXPECT_EQ(a.paths(), (std::vector<std::string>{kRelease + "/front-1200", kRelease + "/front-500",
                                                 kGroup + "/front-1200"}));
  ASSERT_TRUE(f.outcome.artwork);
  EXPECT_EQ(f.outcome.artwork->mime, "image/jpeg");
  EXPECT_EQ(f.outcome.sources.back(), "coverart");
  EXPECT_TRUE(f.outcome.notes.empty());
}

TEST(CoverArt, SkipsSmallBodiesWithoutDecodingThem) {
  Archive a;
  // Had these 1024 bytes been decoded, the walk would have ended with a note, as it does for 5000
  // bytes of no image further down. The size limit therefore lies from 1024 up to below 5000.
  a.answers[kRelease + "/front-1200"] = ok(std::string(1024, 'x'));
  a.answers[kRelease + "/front-500"] = ok(jpeg());
  Fetch f;
  f.run(a);
  EXPECT_EQ(a.paths().size(), 2u);
  EXPECT_TRUE(f.outcome.artwork);
}

TEST(CoverArt, NoteTellsABusyArchiveOnlyWhenItFailedLast) {
  struct Case {
    const char* what;
    std::map<std::string, FakeResponse> answers;
    bool with_group;
    std::string note;
  };
  const std::string busy =
      "Cover Art Archive está saturado o no responde ahora mismo; vuelve a analizar más tarde";
  // A 404 does not count as a failure to report. After 503, 404, 404, 404 the last real failure is
  // still the 503, so the note says busy; after 503, 404, 404, 403 it is the 403, which gives the
  // plain note.
  const Case cases[] = {
      {"missing everywhere", {}, true, "Sin carátula oficial disponible."},
      {"busy first, then missing", {{kRelease + "/front-1200", status(503)}}, true, busy},
      {"busy first, another status last",
       {{kRelease + "/front-1200", status(503)}, {kGroup + "/front-500", status(403)}},
       true,
       "Sin carátula oficial disponible."},
      {"small bodies only",
       {{kRelease + "/front-500", ok("tiny")}},
       false,
       "Sin carátula oficial disponible."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a;
    a.answers = c.answers;
    Fetch f;
    f.run(a, matched(c.with_group));
    EXPECT_FALSE(f.outcome.artwork);
    EXPECT_EQ(f.outcome.notes, std::vector<std::string>{c.note});
    // The last path shows that the walk went on to its end, despite a busy answer at the start.
    EXPECT_EQ(a.paths().back(), (c.with_group ? kGroup : kRelease) + "/front-500");
  }
}

TEST(CoverArt, ABodyThatIsNoImageEndsTheWalkWithItsReason) {
  Archive a;
  // Large enough to be decoded and no image. The good picture at the 500 size must not be asked
  // for, hence the single request below.
  a.answers[kRelease + "/front-1200"] = ok(std::string(5000, 'z'));
  a.answers[kRelease + "/front-500"] = ok(jpeg());
  Fetch f;
  f.outcome.artwork = Artwork{{1, 2, 3}, "image/png"};
  f.run(a);
  EXPECT_EQ(a.paths().size(), 1u);
  EXPECT_EQ(f.outcome.notes,
            std::vector<std::string>{
                "Carátula descargada pero no válida: formato de imagen no reconocido"});
  EXPECT_EQ(f.outcome.artwork->mime, "image/png") << "the outcome's artwork stays";
}

TEST(CoverArt, SettingsAndTheTracksOwnPictureCanStopIt) {
  struct Case {
    const char* what;
    bool fetch_artwork;
    bool use_coverart;
    OptText source;
    bool cleared;
    bool releases;
    bool asks;
  };
  // A picture from the file or the user blocks the fetch, one from an earlier download does not,
  // and the cleared flag outranks the source: "manual" with cleared set asks again.
  const Case cases[] = {
      {"artwork off", false, true, {}, false, true, false},
      {"archive off", true, false, {}, false, true, false},
      {"the file's own picture", true, true, "existing", false, true, false},
      {"the user's own picture", true, true, "manual", false, true, false},
      {"a picture the user cleared", true, true, "manual", true, true, true},
      {"cleared, source gone", true, true, {}, true, true, true},
      {"an earlier download", true, true, "coverart", false, true, true},
      {"no release", true, true, {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive a;
    a.answers[kRelease + "/front-1200"] = ok(jpeg());
    Fetch f;
    f.settings.fetch_artwork = c.fetch_artwork;
    f.settings.use_coverart = c.use_coverart;
    f.track.info.artwork_source = c.source;
    f.track.artwork_cleared = c.cleared;
    Recording r = matched();
    if (!c.releases) r.releases.reset();
    f.run(a, r);
    // One flag answers both checks because the first path holds a good picture: whenever the
    // archive is asked, artwork follows.
    EXPECT_EQ(!a.paths().empty(), c.asks);
    EXPECT_EQ(f.outcome.artwork.has_value(), c.asks);
    // Skipping is silent; the note about a missing cover is only for walks that took place.
    EXPECT_TRUE(f.outcome.notes.empty());
  }
}

TEST(CoverArt, IdentifiersStayInsideTheirPathSegment) {
  Archive a;
  Fetch f;
  Recording r = matched(false);
  // Unescaped, the slash would add a path segment and the question mark would start a query, so
  // the request would name another resource. The dots are escaped as well.
  r.releases->at(0).id = "../x?y";
  f.run(a, r);
  EXPECT_EQ(a.paths().front(), "/release/%2E%2E%2Fx%3Fy/front-1200");
}

}  // namespace
}  // namespace velmora

/*
 * Checks that an analysis respects what the user changed through update_track, and that
 * apply_candidate ends that protection. The tests copy a real MP3 under a telling name, analyse it
 * once, edit the resulting proposal and analyse again, then read the track back from the state.
 * The order matters, because an edit is sent as the whole current proposal with some keys
 * replaced. Two tests also use a local server in place of MusicBrainz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_http.h"
#include "harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::Harness;
using Strings = std::vector<std::string>;

// Reads as artist Marina Lux and title Chuva Fina (DJ Kiko Remix), the values expected below for
// fields the user left alone.
constexpr const char* kName = "Marina Lux - Chuva Fina (DJ Kiko Remix).mp3";
constexpr const char* kKept = "Se mantuvieron tus cambios en: ";

// The events of earlier runs stay in the list, so the wait is for one more than were there before;
// a second call waits for the second analyze-done.
void analyse(Harness& h) {
  const size_t before = h.events_named("analyze-done").size();
  ASSERT_EQ(h.call("analyze_tracks", json{{"ids", Strings{"t1"}}}).reply.text, "null");
  ASSERT_TRUE(h.wait_for_events("analyze-done", before + 1));
  // The event can arrive while busy is still set. This gives the run up to about 10 seconds (2000
  // waits of 5 ms) to clear it before the next command.
  for (int i = 0; i < 2000 && h.state().busy.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A real MP3 whose name reads as artist and title, analysed once before any edit.
void add_analysed_track(Harness& h) {
  const fs::path path = h.root() / kName;
  fs::copy_file(test::fixture("audio/stereo.mp3"), path);
  h.add_track(test::sample_track("t1", path.string()));
  analyse(h);
}

// The track's proposal as the page would send it back, with some keys changed.
void edit(Harness& h, const json& changes) {
  // Starting from the stored proposal keeps the untouched keys equal to it, so only the changed
  // ones can count as edits. A null value stays in the object as null, which clears the field.
  json proposed = write_tag_data(find_track(h.state(), "t1")->info.proposed);
  for (const auto& [key, value] : changes.items()) proposed[key] = value;
  ASSERT_TRUE(h.call("update_track", {{"id", "t1"}, {"proposed", proposed}}).reply.ok);
}

bool has_note(const Track& t, const std::string& note) {
  return std::find(t.info.notes.begin(), t.info.notes.end(), note) != t.info.notes.end();
}

// Counts instead of searching, so a note repeated by a later analysis shows up as 2.
size_t kept_notes(const Track& t) {
  return static_cast<size_t>(
      std::count_if(t.info.notes.begin(), t.info.notes.end(),
                    [](const std::string& n) { return n.find(kKept) == 0; }));
}

// An analysis after an edit leaves the fields the user changed (or cleared) as they are,
// proposes the others as before and says which fields it kept.
TEST(HandEdits, AnalysisKeepsWhatTheUserSet) {
  struct Case {
    const char* what;
    json changes;
    OptText artist, title;
    OptText kept;  // the fields the note names, none when no note
  };
  // The note lists title before artist although the JSON object holds its keys in alphabetical
  // order, so its order is not that of the changes. In the last case the trimmed text equals the
  // proposal, so it is no edit and leaves no note.
  const Case cases[] = {
      {"artist changed",
       {{"artist", "Aiff Authors"}},
       "Aiff Authors",
       "Chuva Fina (DJ Kiko Remix)",
       "artista"},
      {"artist cleared",
       {{"artist", nullptr}},
       std::nullopt,
       "Chuva Fina (DJ Kiko Remix)",
       "artista"},
      {"title and artist",
       {{"artist", "Aiff Authors"}, {"title", "Noite"}},
       "Aiff Authors",
       "Noite",
       "título, artista"},
      {"album added", {{"album", "Disco"}}, "Marina Lux", "Chuva Fina (DJ Kiko Remix)", "álbum"},
      {"only blanks around the same text",
       {{"artist", "  Marina Lux "}},
       "Marina Lux",
       "Chuva Fina (DJ Kiko Remix)",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A new harness for each case, so no edit or note carries over to the next.
    Harness h;
    add_analysed_track(h);
    edit(h, c.changes);
    analyse(h);
    const Track t = *find_track(h.state(), "t1");
    EXPECT_EQ(t.info.status, TrackStatus::ready) << c.what;
    EXPECT_EQ(t.info.proposed.artist, c.artist) << c.what;
    EXPECT_EQ(t.info.proposed.title, c.title) << c.what;
    EXPECT_EQ(kept_notes(t), c.kept ? 1u : 0u) << c.what;
    if (c.kept) {
      EXPECT_TRUE(has_note(t, kKept + *c.kept)) << c.what;
      EXPECT_NE(std::find(t.info.sources.begin(), t.info.sources.end(), "manual"),
                t.info.sources.end())
          << c.what;
    }
  }
}

TEST(HandEdits, AClearedBpmIsNotFilledAgain) {
  Harness h;
  add_analysed_track(h);
  // Sets a value first so that the null really clears something; over a field already empty it
  // would change nothing.
  edit(h, {{"bpm", "97"}});
  edit(h, {{"bpm", nullptr}});
  analyse(h);
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.proposed.bpm, std::nullopt);
  EXPECT_TRUE(has_note(t, std::string(kKept) + "BPM"));
}

TEST(HandEdits, EditsKeptOverSeveralAnalyses) {
  Harness h;
  add_analysed_track(h);
  edit(h, {{"artist", "Aiff Authors"}});
  analyse(h);
  // This run starts from a proposal that already holds the user's artist. It must still treat it
  // as an edit, and replace the note rather than add a second one.
  analyse(h);
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.proposed.artist, "Aiff Authors");
  EXPECT_EQ(t.info.proposed_file_name, "Aiff Authors - Chuva Fina (DJ Kiko Remix).mp3");
  EXPECT_EQ(kept_notes(t), 1u);
}

// Only searches are recorded, not lookups. The handler fills queries under the mutex, so a test
// takes the same mutex to read them.
struct MusicBrainz {
  std::mutex mutex;
  std::vector<std::string> queries;
  FakeHttpServer server{[this](const FakeRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    if (r.path == "/ws/2/recording") {
      queries.push_back(r.query);
      return FakeResponse{200, "OK", R"({"recordings":[]})", {}};
    }
    if (r.path == "/ws/2/recording/rec1") {
      return FakeResponse{200,
                          "OK",
                          R"({"id":"rec1","title":"Noite Clara","length":200000,"artist-credit":[)"
                          R"({"name":"Banda Sol","artist":{"id":"a1","name":"Banda Sol"}}]})",
                          {}};
    }
    return FakeResponse{404, "Not Found", "{}", {}};
  }};
};

// Called after the first analysis, so the proposal being edited was made before this server was in
// use.
void go_online(Harness& h, const MusicBrainz& mb) {
  h.state().urls = {mb.server.base_url(), mb.server.base_url(), mb.server.base_url()};
  h.state().settings.lock()->online_consent = true;
}

// The search asks for what the user typed, not for what the file says.
TEST(HandEdits, TheSearchUsesTheHandSetArtistAndTitle) {
  MusicBrainz mb;
  Harness h;
  add_analysed_track(h);
  edit(h, {{"artist", "Aiff Authors"}, {"title", "Noite"}});
  go_online(h, mb);
  analyse(h);
  std::lock_guard<std::mutex> lock(mb.mutex);
  ASSERT_FALSE(mb.queries.empty());
  // The searches find nothing, so the artist checked after the loop can only be the one typed by
  // hand.
  for (const std::string& q : mb.queries) {
    EXPECT_NE(q.find("Aiff"), std::string::npos) << q;
    EXPECT_EQ(q.find("Marina"), std::string::npos) << q;
  }
  EXPECT_EQ(find_track(h.state(), "t1")->info.proposed.artist, "Aiff Authors");
}

// A candidate the user applies is a choice of its own: it replaces the hand edits, and a
// later analysis proposes every field again.
TEST(HandEdits, AnAppliedCandidateReplacesThem) {
  MusicBrainz mb;
  Harness h;
  add_analysed_track(h);
  edit(h, {{"artist", "Aiff Authors"}});
  go_online(h, mb);
  ASSERT_TRUE(h.call("apply_candidate", {{"id", "t1"}, {"mbid", "rec1"}}).reply.ok);
  EXPECT_EQ(find_track(h.state(), "t1")->info.proposed.artist, "Banda Sol");
  // With consent withdrawn the analysis has the file to go by. Marina Lux then shows that neither
  // the edit (Aiff Authors) nor the candidate (Banda Sol) is held on to.
  h.state().settings.lock()->online_consent = false;
  analyse(h);
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.proposed.artist, "Marina Lux");
  EXPECT_EQ(kept_notes(t), 0u);
}

}  // namespace
}  // namespace velmora

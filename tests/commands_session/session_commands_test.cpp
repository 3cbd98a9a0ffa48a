/*
 * Drives the session commands through a Harness, by the same names and JSON arguments a page would
 * send, and checks the reply, the stored tracks and the events. Each test makes its own Harness,
 * adds tracks to its state directly and then calls commands, so the order of the calls within a
 * test matters. A reply is a flag and a text: JSON on success, a plain Spanish message on failure.
 * Requests to admit a file for playback or show it in the file manager are recorded by the Harness
 * and compared at the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Harness;
using test::sample_track;

// Reads the ids through get_tracks and not from the state, so the tests that use it see the order
// a caller would see.
std::vector<std::string> session_ids(Harness& h) {
  std::vector<std::string> ids;
  for (const auto& t : h.call("get_tracks").json()) ids.push_back(t["id"]);
  return ids;
}

// A track whose proposed file name does not follow from its title and artist. If "old name.mp3" is
// still there after an edit, the name was not rebuilt; a rebuilt one would be "Band - Song.mp3".
// The extension in the path is in capitals, while the rebuilt names expected below end in ".mp3".
Track named_track(const std::string& id, Confidence confidence) {
  Track t = sample_track(id, "/music/" + id + ".MP3");
  t.info.proposed.title = "Song";
  t.info.proposed.artist = "Band";
  t.info.proposed_file_name = "old name.mp3";
  t.info.confidence = confidence;
  return t;
}

// Creates a regular file of one byte, or cuts an existing one down to that. The parent folder must
// already exist.
void touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

// The ids are added as b then a, so an answer sorted by name would fail: the order is that of
// insertion.
TEST(SessionCommands, GetTracksAnswersTheSessionInOrder) {
  Harness h;
  EXPECT_EQ(h.call("get_tracks").reply.text, "[]");
  h.add_track(sample_track("b", "/m/b.mp3"));
  h.add_track(sample_track("a", "/m/a.flac"));
  auto a = h.call("get_tracks");
  ASSERT_TRUE(a.reply.ok);
  EXPECT_EQ(a.reply.text,
            track_infos_json({find_track(h.state(), "b")->info, find_track(h.state(), "a")->info}));
  EXPECT_EQ(session_ids(h), (std::vector<std::string>{"b", "a"}));
}

// Each row starts from the track made by named_track and sends one edit. The edit replaces the
// whole set of proposed tags, so a key that is left out clears its field.
TEST(UpdateTrack, CleansTheEditAndMarksOnlyRealChanges) {
  struct Case {
    const char* name;
    Confidence start;
    json edit;
    TagData want;
    Confidence confidence;
    std::vector<std::string> sources;
    std::vector<std::string> notes;
    // None means the track must end up without a proposed file name, as when the artist is
    // cleared.
    std::optional<std::string> file_name;
  };
  // Builds the tags that most rows expect; the fields not named here stay none.
  auto tags = [](std::optional<std::string> title, std::optional<std::string> artist) {
    TagData t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    return t;
  };
  // Takes the tags by value and returns the changed copy, so that a row can add fields within its
  // own initializer.
  auto with = [](TagData t, auto fill) {
    fill(t);
    return t;
  };
  const std::vector<std::string> manual{"manual"};
  const std::vector<std::string> edited{"Editado a mano"};
  const std::vector<std::string> none;
  // The first row holds no real change: once the blanks are trimmed, among them the no-break space
  // U+00A0 and the ideographic space U+3000, the values equal the old ones and a blank album
  // equals no album. So the confidence, sources, notes and even the old file name must stay. In
  // the other rows a value differs, which adds "manual" and works out the name again.
  const Case cases[] = {
      {"surrounding blanks only change nothing",
       Confidence::low,
       {{"title", " \tSong\u00a0"}, {"artist", "\u3000Band\n"}, {"album", "  "}},
       tags("Song", "Band"),
       Confidence::low,
       none,
       none,
       "old name.mp3"},
      {"low track given title and artist rises to medium",
       Confidence::low,
       {{"title", " Other "}, {"artist", "Band"}},
       tags("Other", "Band"),
       Confidence::medium,
       manual,
       edited,
       "Band - Other.mp3"},
      {"none counts as low",
       Confidence::none,
       {{"title", "Other"}, {"artist", "Band"}},
       tags("Other", "Band"),
       Confidence::medium,
       manual,
       edited,
       "Band - Other.mp3"},
      {"high stays high without a note",
       Confidence::high,
       {{"title", "Other"}, {"artist", "Band"}},
       tags("Other", "Band"),
       Confidence::high,
       manual,
       none,
       "Band - Other.mp3"},
      {"medium stays medium without a note",
       Confidence::medium,
       {{"title", "Song"}, {"artist", "Band"}, {"year", "1999"}},
       with(tags("Song", "Band"), [](TagData& t) { t.year = "1999"; }),
       Confidence::medium,
       manual,
       none,
       "Band - Song.mp3"},
      {"artist cleared: low stays low, no name",
       Confidence::low,
       {{"title", "Other"}, {"artist", "   "}},
       tags("Other", std::nullopt),
       Confidence::low,
       manual,
       none,
       std::nullopt},
      {"recognised bpm and key take their normal form",
       Confidence::high,
       {{"title", "Song"}, {"artist", "Band"}, {"bpm", " 127,6 BPM "}, {"key", " 8A "}},
       with(tags("Song", "Band"),
            [](TagData& t) {
              // " 127,6 BPM " is trimmed, its comma is read as a decimal point, and 127.6 is
              // rounded to 128.
              t.bpm = "128";
              // 8A is the Camelot wheel's code for A minor.
              t.key = "Am";
            }),
       Confidence::high,
       manual,
       none,
       "Band - Song.mp3"},
      {"unrecognised bpm and key are kept trimmed",
       Confidence::high,
       {{"title", "Song"}, {"artist", "Band"}, {"bpm", " rápido "}, {"key", "\tCmaj7 "}},
       with(tags("Song", "Band"),
            [](TagData& t) {
              // Text that is not recognised as a tempo is not thrown away: it loses its outer
              // blanks and is stored as typed.
              t.bpm = "rápido";
              t.key = "Cmaj7";
            }),
       Confidence::high,
       manual,
       none,
       "Band - Song.mp3"},
      {"absent keys clear the fields", Confidence::high, json::object(), TagData{},
       Confidence::high, manual, none, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new session for each row lets them all use the id "t" and keeps one edit from affecting
    // the next.
    Harness h;
    h.add_track(named_track("t", c.start));
    auto a = h.call("update_track", {{"id", "t"}, {"proposed", c.edit}});
    ASSERT_TRUE(a.reply.ok) << c.name << ": " << a.reply.text;
    const TrackInfo info = find_track(h.state(), "t")->info;
    // The reply must be the track as it is now stored, so a caller can replace its own copy
    // without asking again.
    EXPECT_EQ(a.reply.text, track_info_json(info)) << c.name;
    EXPECT_EQ(info.proposed, c.want) << c.name;
    EXPECT_EQ(info.confidence, c.confidence) << c.name;
    EXPECT_EQ(info.sources, c.sources) << c.name;
    EXPECT_EQ(info.notes, c.notes) << c.name;
    EXPECT_EQ(info.proposed_file_name, c.file_name) << c.name;
    // The caller learns of the change from the reply, so no event is sent as well.
    EXPECT_TRUE(h.events().empty()) << c.name;
  }
}

// The first edit raises the track from low to medium and adds the source and the note. The second
// changes the year, which would add "manual" again, but both lists must keep a single entry.
TEST(UpdateTrack, SecondEditAddsNoRepeatedTextsAndUsesTheCurrentPattern) {
  Harness h;
  // The lock lives in a temporary that ends with this statement, so it is free again before the
  // commands below need the settings.
  h.state().settings.lock()->naming_pattern = "{year} {title} ({artist})";
  h.add_track(named_track("t", Confidence::low));
  ASSERT_TRUE(h.call("update_track", {{"id", "t"}, {"proposed", {{"title", "A"}, {"artist", "B"}}}})
                  .reply.ok);
  auto a = h.call("update_track",
                  {{"id", "t"}, {"proposed", {{"title", "A"}, {"artist", "B"}, {"year", "2001"}}}});
  ASSERT_TRUE(a.reply.ok);
  auto info = a.json();
  EXPECT_EQ(info["sources"], json::array({"manual"}));
  EXPECT_EQ(info["notes"], json::array({"Editado a mano"}));
  EXPECT_EQ(info["confidence"], "medium");
  // Follows from the pattern set above: year 2001, title A and artist B. The default form would
  // have given "B - A.mp3".
  EXPECT_EQ(info["proposed_file_name"], "2001 A (B).mp3");
}

// Ids are compared with case: "T" does not find the track "t", and the message repeats the id as
// it was sent.
TEST(UpdateTrack, UnknownIdChangesNothing) {
  Harness h;
  h.add_track(named_track("t", Confidence::low));
  auto a = h.call("update_track", {{"id", "T"}, {"proposed", {{"title", "X"}}}});
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "La canción T ya no está en la lista.");
  EXPECT_EQ(find_track(h.state(), "t")->info.proposed.title, "Song");
}

// The list names c twice and holds an unknown id. Neither is an error, and the tracks that remain
// keep their order.
TEST(RemoveTracks, RemovesKnownIdsKeepsOrderIgnoresTheRest) {
  Harness h;
  for (const char* id : {"a", "b", "c", "d"}) h.add_track(sample_track(id, "/m/x.mp3"));
  auto a = h.call("remove_tracks", {{"ids", {"c", "zz", "a", "c"}}});
  ASSERT_TRUE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "null");
  EXPECT_EQ(session_ids(h), (std::vector<std::string>{"b", "d"}));
  // An empty list succeeds and removes nothing; it does not mean all tracks.
  EXPECT_EQ(h.call("remove_tracks", {{"ids", json::array()}}).reply.text, "null");
  EXPECT_EQ(session_ids(h).size(), 2u);
}

TEST(ClearSession, EmptiesTheSessionWithoutEvents) {
  Harness h;
  h.add_track(sample_track("a", "/m/a.mp3"));
  h.add_track(sample_track("b", "/m/b.mp3"));
  EXPECT_EQ(h.call("clear_session").reply.text, "null");
  EXPECT_TRUE(session_ids(h).empty());
  EXPECT_TRUE(h.events().empty());
}

// The ids are sent as c, a and an unknown one, but the answer and the events follow the session's
// order, a then c. The second round repeats the call to show that the source and the note are not
// added again.
TEST(ConfirmTracks, TwiceAddsEachTextOnceAndAnswersAndEmitsInSessionOrder) {
  Harness h;
  for (const char* id : {"a", "b", "c"}) h.add_track(sample_track(id, "/m/x.mp3"));
  for (int round = 1; round <= 2; ++round) {
    auto a = h.call("confirm_tracks", {{"ids", {"c", "a", "nope"}}});
    ASSERT_TRUE(a.reply.ok) << a.reply.text;
    const json answer = a.json();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0]["id"], "a");
    EXPECT_EQ(answer[1]["id"], "c");
    for (const auto& info : answer) {
      EXPECT_EQ(info["sources"], json::array({"manual"}));
      EXPECT_EQ(info["notes"], json::array({"Confirmada por ti antes de procesar"}));
      EXPECT_EQ(info["status"], "pending");
    }
    const auto events = h.events_named("track-updated");
    // The Harness keeps the events of earlier rounds, so the count is 2 after the first round and
    // 4 after the second.
    ASSERT_EQ(events.size(), 2u * round);
    for (size_t i = 0; i < 2; ++i) {
      // Skips the events of earlier rounds: the second round looks at indexes 2 and 3.
      const auto& e = events[2 * (round - 1) + i];
      EXPECT_EQ(json::parse(e.payload), answer[i]);
      // Events must go out after the state locks are released, or a listener that calls back into
      // the state could deadlock.
      EXPECT_EQ(e.held_locks, 0) << "event sent under a state lock";
      // The event is sent on the calling thread, so it has already been recorded when call()
      // returns.
      EXPECT_EQ(e.thread, std::this_thread::get_id());
    }
  }
  // The track that was not named stays unmarked.
  EXPECT_TRUE(find_track(h.state(), "b")->info.sources.empty());
}

// An empty list and a list of unknown ids are both successes that give an empty array, not null
// and not an error.
TEST(ConfirmTracks, NothingMatchedAnswersAnEmptyArrayAndEmitsNothing) {
  Harness h;
  h.add_track(sample_track("a", "/m/a.mp3"));
  EXPECT_EQ(h.call("confirm_tracks", {{"ids", json::array()}}).reply.text, "[]");
  EXPECT_EQ(h.call("confirm_tracks", {{"ids", {"x"}}}).reply.text, "[]");
  EXPECT_TRUE(h.events().empty());
}

// Covers each kind of thing a path can lead to: a file, a link to one, a folder, nothing at all,
// and an id with no track.
TEST(AllowPlayback, AdmitsOnlyAnExistingRegularFile) {
  Harness h;
  const fs::path song = h.root() / "canción.mp3";
  touch(song);
  const fs::path link = h.root() / "link.mp3";
  fs::create_symlink(song, link);
  fs::create_directory(h.root() / "folder.mp3");
  h.add_track(sample_track("file", song.string()));
  h.add_track(sample_track("link", link.string()));
  h.add_track(sample_track("folder", (h.root() / "folder.mp3").string()));
  h.add_track(sample_track("missing", (h.root() / "gone.mp3").string()));

  struct Case {
    const char* id;
    bool ok;
    std::string text;
  };
  // A successful answer is the path as a JSON string, so dump() supplies the quotes and escapes.
  // The failures are bare text, and they tell a file that has gone from a track that is not in the
  // session.
  const Case cases[] = {
      {"file", true, json(song.string()).dump()},
      {"link", true, json(link.string()).dump()},
      {"folder", false, "El archivo ya no está en su sitio."},
      {"missing", false, "El archivo ya no está en su sitio."},
      {"unknown", false, "La canción unknown ya no está en la lista."},
  };
  for (const auto& c : cases) {
    auto a = h.call("allow_playback", {{"id", c.id}});
    EXPECT_EQ(a.reply.ok, c.ok) << c.id;
    EXPECT_EQ(a.reply.text, c.text) << c.id;
  }
  // The link is admitted under its own path and not that of its target. The refused rows leave no
  // trace here.
  EXPECT_EQ(h.admitted(), (std::vector<std::string>{song.string(), link.string()}));
}

// A path is accepted if it exists or if the folder that would hold it does, so a song that has
// been moved can still lead to its folder.
TEST(RevealInExplorer, ChecksThePathBeforeAskingTheFileManager) {
  Harness h;
  const fs::path song = h.root() / "a.mp3";
  touch(song);
  const std::string missing_in_folder = (h.root() / "gone.mp3").string();
  // Joining an empty part adds a trailing slash. The parent of "gone/" is "gone" itself, which
  // does not exist, so the row passes only if the slash is disregarded when the folder is looked
  // for.
  const std::string missing_folder_slash = (h.root() / "gone" / "").string();
  struct Case {
    std::string path;
    bool ok;
    std::string text;
  };
  // A bare file name has no folder part, and it is refused like the empty path; the current
  // directory does not stand in for the folder.
  const Case cases[] = {
      {"", false, "No se encuentra «» ni su carpeta."},
      {"velmora-no-such-file.mp3", false,
       "No se encuentra «velmora-no-such-file.mp3» ni su carpeta."},
      {"/velmora/no/such/dir/x.mp3", false,
       "No se encuentra «/velmora/no/such/dir/x.mp3» ni su carpeta."},
      {song.string(), true, "null"},
      {h.root().string(), true, "null"},
      {missing_in_folder, true, "null"},
      {missing_folder_slash, true, "null"},
  };
  for (const auto& c : cases) {
    auto a = h.call("reveal_in_explorer", {{"path", c.path}});
    EXPECT_EQ(a.reply.ok, c.ok) << c.path;
    EXPECT_EQ(a.reply.text, c.text) << c.path;
  }
  // The file manager receives the accepted paths as they were sent, in the order of the calls and
  // with the trailing slash kept.
  EXPECT_EQ(h.revealed(), (std::vector<std::string>{song.string(), h.root().string(),
                                                    missing_in_folder, missing_folder_slash}));
}

// A name in old bytes reaches the page as readable text; what the page sends back
// means the file of those bytes.
TEST(AllowPlayback, AnOldByteNameIsAdmittedByItsBytesAndAnsweredReadable) {
  Harness h;
  // The byte F3 is ó in Latin-1, but followed by n it is not valid UTF-8, so this name cannot be
  // put into JSON as it is.
  const fs::path song = h.root() / "Canci\xf3n.mp3";
  touch(song);
  Track t = sample_track("old", "");
  // Set from the raw bytes after the track is made, so that it can keep both the real path and the
  // readable one.
  set_track_path(t, song.string());
  h.add_track(t);
  auto a = h.call("allow_playback", {{"id", "old"}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  // The page gets U+FFFD in place of the bad byte, while the path admitted below still has the
  // byte F3, without which the file could not be opened.
  EXPECT_EQ(a.json(), (h.root() / "Canci\uFFFDn.mp3").string());
  EXPECT_EQ(h.admitted(), std::vector<std::string>{song.string()});
}

TEST(RevealInExplorer, APathReadFromOldBytesRevealsTheFileOfThoseBytes) {
  Harness h;
  const fs::path folder = h.root() / "\x90xitos";  // "Éxitos" in CP437
  const fs::path in_session = folder / "Canci\xf3n.mp3";
  const fs::path processed = folder / "Ana - Lluvia.mp3";
  // Two names outside the session that read alike: the first by its bytes is meant.
  const fs::path alike_e = h.root() / "x\xe9.mp3";
  const fs::path alike_o = h.root() / "x\xf3.mp3";
  fs::create_directory(folder);
  for (const fs::path& p : {in_session, processed, alike_e, alike_o}) touch(p);
  const fs::path literal = h.root() / "lit\uFFFDeral.mp3";  // a real name with U+FFFD
  touch(literal);
  Track t = sample_track("old", "");
  set_track_path(t, in_session.string());
  h.add_track(t);
  const std::string shown_folder = (h.root() / "\uFFFDxitos").string();
  struct Case {
    std::string shown;
    std::string revealed;
  };
  // The rows go from a track in the session to a file that is only in its folder, a file that is
  // gone although its folder can still be found, the folder itself, the two names that read alike,
  // and the literal name.
  const Case cases[] = {
      {t.info.path, in_session.string()},
      {shown_folder + "/Ana - Lluvia.mp3", processed.string()},
      {shown_folder + "/gone.mp3", (folder / "gone.mp3").string()},
      {shown_folder, folder.string()},
      {(h.root() / "x\uFFFD.mp3").string(), alike_e.string()},
      {literal.string(), literal.string()},
  };
  for (const auto& c : cases) {
    auto a = h.call("reveal_in_explorer", {{"path", c.shown}});
    EXPECT_TRUE(a.reply.ok) << c.shown << ": " << a.reply.text;
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.revealed);
  // The comparison is made once after the loop, so it also checks that each call revealed exactly
  // one path, in order.
  EXPECT_EQ(h.revealed(), expected);

  // Nothing reads as it: the answer names the path as the page sent it.
  const std::string nowhere = (h.root() / "\uFFFDnada" / "x.mp3").string();
  auto a = h.call("reveal_in_explorer", {{"path", nowhere}});
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "No se encuentra «" + nowhere + "» ni su carpeta.");
}

// Cancelling with no job running succeeds and leaves the flag set, and a second call changes
// nothing. The busy flag must stay false, since asking to cancel does not start or claim a job.
TEST(CancelJob, SetsTheFlagWithoutAJob) {
  Harness h;
  EXPECT_FALSE(h.state().cancel.load());
  EXPECT_EQ(h.call("cancel_job").reply.text, "null");
  EXPECT_TRUE(h.state().cancel.load());
  EXPECT_EQ(h.call("cancel_job").reply.text, "null");
  EXPECT_TRUE(h.state().cancel.load());
  EXPECT_FALSE(h.state().busy.load());
}

}  // namespace
}  // namespace velmora

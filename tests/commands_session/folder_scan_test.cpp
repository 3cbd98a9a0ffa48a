/*
 * Exercises the folder scan end to end: most tests lay fixture files out on disk under a temporary
 * harness root, run the scan through the "scan_paths" command or by calling scan_folders, then
 * compare three views of the result. Those are the answer's JSON, the session's locked track list
 * and the recorded "scan-progress" events. Time is injected where events are throttled, so those
 * tests never sleep. The rest cover two scans running at once, order across many files, paths
 * whose bytes are not UTF-8, and the extension check by itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "commands_session/scan/folder_scan.h"
#include "commands_session/tags/read_tags.h"
#include "harness.h"
#include "naming/file_name_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::fixture;
using test::Harness;
using Clock = std::chrono::steady_clock;

// The copy throws if the target already exists, so a test must give each file a new path. On a
// file system that ignores case, song.mp3 and Song.mp3 in the tree below would collide here.
void put(const fs::path& to, const char* fixture_name) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fixture(std::string("tags/") + fixture_name), to);
}

// A set drops order and repeats, so a file answered twice would go unnoticed here; callers that
// care also check the answer's size.
std::set<std::string> paths_of(const json& infos) {
  std::set<std::string> out;
  for (const auto& t : infos) out.insert(t.at("path").get<std::string>());
  return out;
}

// A tree with every kind of entry the walk must take or leave.
struct Tree {
  fs::path root;
  explicit Tree(const fs::path& r) : root(r / "music") {
    put(root / "a.mp3", "mp3_v23.mp3");
    put(root / "Track.MP3", "mp3_v24.mp3");
    put(root / "song.mp3", "mp3_v1.mp3");
    put(root / "Song.mp3", "mp3_v1.mp3");  // another file on Linux
    // The extension gets this file taken by the walk and its content makes reading fail, so it
    // must end up as a failed track instead of being left out.
    put(root / "garbage.wav", "garbage.mp3");
    put(root / "existing.mp3", "mp3_v1.mp3");
    put(root / "sub" / "b.Flac", "flac_tagged.flac");
    put(root / "sub" / "deep" / "c.aif", "aiff_text.aif");
    put(root / ".hidden" / "x.mp3", "mp3_v1.mp3");
    put(root / ".git" / "y.flac", "flac_tagged.flac");
    put(root / "System Volume Information" / "z.mp3", "mp3_v1.mp3");
    put(root / "$RECYCLE.BIN" / "w.mp3", "mp3_v1.mp3");
    // The whole name is a leading dot and letters, which a path counts as a stem without
    // extension, so the walk must leave it.
    put(root / ".mp3", "mp3_v1.mp3");
    put(root / "clip.mp4", "m4a_tagged.m4a");
    put(root / "notes.txt", "mp3_v1.mp3");
    put(root / "\xff\xfe.mp3", "mp3_v1.mp3");  // not UTF-8: imported, shown readable
    // Neither link may show up in the answer: link.mp3 would repeat a.mp3, and linked_sub would
    // bring in the files of sub a second time.
    fs::create_symlink(root / "a.mp3", root / "link.mp3");
    fs::create_directory_symlink(root / "sub", root / "linked_sub");
    // Opening a FIFO for reading blocks until a writer comes, so a walk that went by the name
    // alone would hang the test here.
    EXPECT_EQ(mkfifo((root / "pipe.mp3").c_str(), 0600), 0);
  }
  std::string at(const std::string& rel) const { return (root / rel).string(); }
};

TEST(FolderScan, WalksTheTreeByItsRules) {
  Harness h;
  Tree tree(h.root());
  // Put in the session before the scan, so the scan meets a path it already holds: it must stay
  // out of the answer yet still be counted.
  h.add_track(test::sample_track("old", tree.at("existing.mp3")));
  // a.mp3 is reached three ways, through the root and twice by name, and must be added once.
  auto a = h.call(
      "scan_paths",
      {{"paths", {tree.root.string(), tree.at("a.mp3"), tree.at("a.mp3")}}, {"recursive", true}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  const json added = a.json();
  EXPECT_EQ(paths_of(added), (std::set<std::string>{
                                 tree.at("a.mp3"), tree.at("Track.MP3"), tree.at("song.mp3"),
                                 tree.at("Song.mp3"), tree.at("garbage.wav"), tree.at("sub/b.Flac"),
                                 tree.at("sub/deep/c.aif"), tree.at("\uFFFD\uFFFD.mp3")}));
  // The set above would hide a repeated path; the plain count does not.
  EXPECT_EQ(added.size(), 8u);

  auto events = h.events_named("scan-progress");
  ASSERT_FALSE(events.empty());
  // The 9 is the eight files added plus existing.mp3. The empty current_dir marks the final event.
  EXPECT_EQ(events.back().payload, R"({"found":9,"current_dir":""})");  // the session's file counts

  auto tracks = h.state().tracks.lock();
  ASSERT_EQ(tracks->size(), 9u);
  for (const Track& t : *tracks) {
    if (t.info.path == tree.at("a.mp3")) {
      EXPECT_EQ(t.info.status, TrackStatus::pending);
      EXPECT_EQ(t.info.file_name, "a.mp3");
      EXPECT_EQ(t.info.ext, "mp3");
      EXPECT_EQ(t.info.size, fs::file_size(tree.at("a.mp3")));
      EXPECT_EQ(t.info.existing.title, "Título Uno");
      // A fresh scan proposes no change: the proposal starts as a copy of what the file holds.
      EXPECT_EQ(t.info.proposed, t.info.existing);
      EXPECT_TRUE(t.info.duration_secs && t.info.bitrate_kbps);
      EXPECT_TRUE(t.info.has_existing_artwork);
      EXPECT_EQ(t.info.artwork_source, "existing");
      ASSERT_TRUE(t.artwork);
      EXPECT_EQ(t.artwork->mime, "image/png");
      // The expected name comes from the same builder, so this checks which template, tags and
      // extension the scan passes, not how names are formatted.
      EXPECT_EQ(t.info.proposed_file_name,
                build_file_name("{artist} - {title}", t.info.proposed, "mp3"));
      EXPECT_EQ(t.info.id.size(), 36u);
    }
    // The extension is stored in lower case while the path keeps the case found on disk.
    if (t.info.path == tree.at("Track.MP3")) {
      EXPECT_EQ(t.info.ext, "mp3");
    }
    // An unreadable file still gets a track, with the error to show, empty tags and no proposed
    // name.
    if (t.info.path == tree.at("garbage.wav")) {
      EXPECT_EQ(t.info.status, TrackStatus::failed);
      EXPECT_EQ(t.info.error, "No se pudo leer el archivo: formato de audio no reconocido");
      EXPECT_EQ(t.info.existing, TagData{});
      EXPECT_FALSE(t.info.duration_secs || t.info.bitrate_kbps || t.artwork);
      EXPECT_EQ(t.info.proposed_file_name, std::nullopt);
    }
  }
}

TEST(FolderScan, AFileHoldingNoAudioFailsToRead) {
  Harness h;
  const fs::path root = h.root() / "odd";
  fs::create_directories(root);
  // Unlike garbage.wav, these are recognised as audio formats but hold nothing usable, hence a
  // different message from the one for an unknown format.
  for (const char* name :
       {"wav_chunks_only.wav", "aiff_chunks_only.aiff", "flac_bad_streaminfo.flac"})
    fs::copy_file(fixture(std::string("odd_audio/") + name), root / name);
  auto a = h.call("scan_paths", {{"paths", {root.string()}}, {"recursive", true}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  auto tracks = h.state().tracks.lock();
  ASSERT_EQ(tracks->size(), 3u);
  for (const Track& t : *tracks) {
    SCOPED_TRACE(t.info.path);
    EXPECT_EQ(t.info.status, TrackStatus::failed);
    EXPECT_EQ(t.info.error,
              "No se pudo leer el archivo: el archivo de audio no es válido o está dañado");
  }
}

TEST(FolderScan, NotRecursiveStaysInTheRootAndAHiddenRootIsWalked) {
  Harness h;
  // The tree test shows that a hidden folder met during the walk is skipped; one named as the root
  // was asked for, so it is walked.
  const fs::path root = h.root() / ".hidden_root";
  put(root / "top.mp3", "mp3_v1.mp3");
  put(root / "sub" / "below.mp3", "mp3_v1.mp3");
  auto a = h.call("scan_paths", {{"paths", {root.string()}}, {"recursive", false}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(paths_of(a.json()), std::set<std::string>{(root / "top.mp3").string()});
}

TEST(FolderScan, NothingGivenStillSendsTheFinalEvent) {
  Harness h;
  // A path that does not exist is no error: the command succeeds with an empty list, and the page
  // still gets an event telling it the scan ended.
  auto a = h.call("scan_paths",
                  {{"paths", json::array({(h.root() / "missing").string()})}, {"recursive", true}});
  ASSERT_TRUE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "[]");
  auto events = h.events_named("scan-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, R"({"found":0,"current_dir":""})");
}

TEST(FolderScan, ThrottleLetsOneFolderEventThroughPer80ms) {
  Harness h;
  Clock::time_point now{};
  // The clock lambda reads `now` by reference, so moving the variable moves the throttle's time.
  // The second argument is the starting point that the first folder event is measured from.
  ScanThrottle throttle{[&] { return now; }, now};
  const struct {
    int advance_ms;
    const char* dir;
    bool sent;
  } steps[] = {{80, "/a", false}, {1, "/b", true},  {40, "/c", false}, {40, "/d", false},
               {0, "", true},     {81, "/e", true}, {0, "", true}};
  size_t expected = 0;
  for (const auto& s : steps) {
    now += std::chrono::milliseconds(s.advance_ms);
    emit_scan_progress(throttle, h.app(), 1, s.dir);
    // The harness keeps all events, so the running total is compared after each step.
    if (s.sent) ++expected;
    EXPECT_EQ(h.events_named("scan-progress").size(), expected)
        << s.dir << " after " << s.advance_ms;
  }
  // 80 ms and 999 µs truncate to 80: still held back.
  now += std::chrono::microseconds(80999);
  emit_scan_progress(throttle, h.app(), 1, "/f");
  EXPECT_EQ(h.events_named("scan-progress").size(), expected);
}

TEST(FolderScan, FolderEventsFollowTheInjectedClock) {
  Harness h;
  put(h.root() / "m" / "one" / "x.mp3", "mp3_v1.mp3");
  put(h.root() / "m" / "two" / "y.mp3", "mp3_v1.mp3");
  Clock::time_point frozen{};
  scan_folders(h.app(), {(h.root() / "m").string()}, true, [&] { return frozen; });
  ASSERT_EQ(h.events_named("scan-progress").size(), 1u);  // quick folders: only the final event

  Harness h2;
  put(h2.root() / "m" / "one" / "x.mp3", "mp3_v1.mp3");
  put(h2.root() / "m" / "two" / "y.mp3", "mp3_v1.mp3");
  Clock::time_point t{};
  // Each reading moves the clock on by 100 ms, so the gap is above 80 ms whenever a folder is
  // reported.
  scan_folders(h2.app(), {(h2.root() / "m").string()}, true,
               [&] { return t += std::chrono::milliseconds(100); });
  const auto events = h2.events_named("scan-progress");
  ASSERT_EQ(events.size(), 4u);  // root, two folders, final
  EXPECT_EQ(json::parse(events[0].payload).at("current_dir"), (h2.root() / "m").string());
}

TEST(FolderScan, ConcurrentScansAddEachFileOnce) {
  Harness h;
  for (int i = 0; i < 20; ++i)
    put(h.root() / "m" / ("f" + std::to_string(i) + ".mp3"), "mp3_v1.mp3");
  const std::vector<std::string> paths{(h.root() / "m").string()};
  std::vector<TrackInfo> first, second;
  // Both scans share one app and session. Each thread writes its own vector, read only after the
  // joins.
  std::thread a([&] { first = scan_folders(h.app(), paths, true); });
  std::thread b([&] { second = scan_folders(h.app(), paths, true); });
  a.join();
  b.join();
  // How the files split between the two scans is up to timing; only the sum is fixed, since a file
  // is reported by the scan that added it.
  EXPECT_EQ(first.size() + second.size(), 20u);
  auto tracks = h.state().tracks.lock();
  std::set<std::string> unique;
  for (const Track& t : *tracks) unique.insert(t.info.path);
  EXPECT_EQ(tracks->size(), 20u);
  EXPECT_EQ(unique.size(), 20u);
}

// Many files are read on several threads: each track must still carry its own file's
// tags, and the answer and the session keep the walk's order.
TEST(FolderScan, ManyFilesKeepTheirOwnTagsAndTheWalkOrder) {
  Harness h;
  const char* const kSources[] = {"mp3_v23.mp3",  "flac_tagged.flac", "m4a_tagged.m4a",
                                  "wav_info.wav", "aiff_text.aif",    "adts_tagged.aac"};
  const fs::path root = h.root() / "many";
  // Source goes by i % 6 and folder by i % 3, so each folder holds 30 files of two formats: file 7
  // is a FLAC at d1/7.flac. Neighbours thus differ in tags, and a mix-up between threads shows.
  for (int i = 0; i < 90; ++i) {
    const char* from = kSources[i % std::size(kSources)];
    const fs::path to = root / ("d" + std::to_string(i % 3)) /
                        (std::to_string(i) + fs::path(from).extension().string());
    put(to, from);
  }
  auto a = h.call("scan_paths", {{"paths", {root.string()}}, {"recursive", true}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  const json added = a.json();
  ASSERT_EQ(added.size(), 90u);
  std::vector<std::string> answered;
  for (const auto& t : added) {
    const std::string path = t.at("path");
    answered.push_back(path);
    // Reading the file again by itself gives the reference; it goes through JSON text so that both
    // sides compare in the same form.
    auto alone = read_tags(path);
    ASSERT_TRUE(alone.ok()) << path;
    EXPECT_EQ(t.at("existing"), json::parse(json_text(write_tag_data(alone->tags)))) << path;
    EXPECT_EQ(t.at("file_name"), fs::path(path).filename().string());
  }
  std::vector<std::string> session;
  for (const auto& t : h.call("get_tracks").json()) session.push_back(t.at("path"));
  EXPECT_EQ(session, answered);
  // Folder by folder, as the walk met them.
  for (size_t k = 1; k < answered.size(); ++k) {
    const auto folder = [](const std::string& p) { return fs::path(p).parent_path(); };
    if (folder(answered[k]) != folder(answered[k - 1])) {
      // When the folder changes at k, no earlier track may be from the new folder. The order d0,
      // d0, d1, d0 fails at k = 3. Track k - 1 is left out because the condition has just compared
      // it.
      for (size_t m = 0; m + 1 < k; ++m) EXPECT_NE(folder(answered[m]), folder(answered[k]));
    }
  }
}

// The page sends back folders and files named in old bytes as it read them: from a
// track (one U+FFFD per stray byte) or from the file dialog (the JSON writer's, one for
// a cut-off sequence). Either way the scan reads the file of those bytes.
TEST(FolderScan, APathReadFromOldBytesScansTheFileOfThoseBytes) {
  struct Case {
    const char* what;
    const char* folder;  // its bytes
    const char* shown;   // as the page sends it back
    const char* file;    // given with the folder, or "" for the folder alone
  };
  // In the last two cases F1 opens a four-byte UTF-8 sequence that the letter "a" cuts off after
  // two bytes. The literal is split before that "a" because it is a hex digit and would otherwise
  // be read as part of the \xa1 escape.
  const Case cases[] = {
      {"a Latin-1 folder", "\xc9xitos", "\uFFFDxitos", ""},
      {"a file in a CP437 folder", "\x90xitos", "\uFFFDxitos", "/Canci\uFFFDn.mp3"},
      {"a cut-off sequence, one mark per byte",
       "Pe\xf1\xa1"
       "a",
       "Pe\uFFFD\uFFFDa", ""},
      {"a cut-off sequence, one mark for both",
       "Pe\xf1\xa1"
       "a",
       "Pe\uFFFDa", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    const fs::path song = h.root() / c.folder / "Canci\xf3n.mp3";
    put(song, "mp3_v23.mp3");
    // c.file brings its own slash and is appended as text; empty, it leaves the folder alone as
    // the given path.
    const std::string shown = (h.root() / c.shown).string() + c.file;
    auto a = h.call("scan_paths", {{"paths", {shown}}, {"recursive", true}});
    ASSERT_TRUE(a.reply.ok) << a.reply.text;
    ASSERT_EQ(a.json().size(), 1u);
    EXPECT_EQ(a.json()[0]["existing"]["title"], "Título Uno");
    // file_path must give back the bytes on disk, not the readable form with replacement marks, or
    // the file could not be opened later.
    EXPECT_EQ(file_path(h.state().tracks.lock()->at(0)), song.string());
  }
}

TEST(FolderScan, SupportedExtensions) {
  for (const char* yes : {"Track.MP3", "a.Flac", "b.AIF", "/x/c.aiff", "d.m4a", "e.aac", "f.wav"}) {
    EXPECT_TRUE(is_supported_audio_file(yes)) << yes;
  }
  // These fail for different reasons: a format not taken, a name with no stem or no dot, a
  // trailing slash that leaves the file name empty, and an extension that is not UTF-8, which must
  // be refused without throwing.
  for (const char* no :
       {"a.mp4", "a.ogg", "a.wma", ".mp3", "/x/.mp3", "mp3", "..", "a.mp3/", "a.\xff"}) {
    EXPECT_FALSE(is_supported_audio_file(no)) << no;
  }
}

}  // namespace
}  // namespace velmora

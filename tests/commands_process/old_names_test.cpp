// Files and folders named in Latin-1 or CP437 bytes, as old archives unpack them, go
// the whole way through the commands: scan, processing, history, library and undo.
// The page only ever sees valid UTF-8; every file operation finds the real bytes.

#include <gtest/gtest.h>

#include "naming/unicode.h"
#include "naming/utf8.h"
#include "song_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// "Canción" in Latin-1, and the "Éxitos" folder in CP437.
constexpr const char* kSongName = "Canci\xf3n.mp3";
constexpr const char* kOldFolder = "\x90xitos";

enum class Mode { copy, in_place, in_place_backup };

Settings settings_for(Mode mode) {
  if (mode == Mode::copy) return Settings{};
  return in_place_settings(mode == Mode::in_place_backup);
}

struct Case {
  const char* what;
  Mode mode;
  const char* folder;  // below the scanned music folder; "" for none
};

TEST(OldNames, ScanProcessHistoryAndUndoKeepTheFile) {
  const Case cases[] = {
      {"in place with backups", Mode::in_place_backup, ""},
      {"in place with backups, old folder name too", Mode::in_place_backup, kOldFolder},
      {"in place without backups", Mode::in_place, ""},
      {"copy", Mode::copy, kOldFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    const fs::path music = h.root() / "music";
    const fs::path folder = music / c.folder;
    const fs::path original = place_fixture("songs/uno.mp3", folder / kSongName);
    const std::string original_sha = sha256_hex(bytes_of(original));
    const std::string original_audio = audio_digest(original);
    *h.state().settings.lock() = settings_for(c.mode);

    auto scan = h.call("scan_paths", {{"paths", {music.string()}}, {"recursive", true}});
    ASSERT_TRUE(scan.reply.ok) << scan.reply.text;
    ASSERT_TRUE(is_valid_utf8(scan.reply.text));
    const json added = scan.json();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["path"], valid_utf8(original.string()));
    EXPECT_EQ(added[0]["file_name"], "Canci\uFFFDn.mp3");
    EXPECT_EQ(added[0]["status"], "pending");
    EXPECT_EQ(added[0]["existing"]["title"], "Primera");  // the tags were read
    const std::string id = added[0]["id"];

    ASSERT_TRUE(h.call("confirm_tracks", {{"ids", {id}}}).reply.ok);
    ASSERT_TRUE(h.call("process_tracks", {{"ids", {id}}, {"allowOverwrite", false}}).reply.ok);
    ASSERT_TRUE(h.wait_for_events("process-done", 1));

    // A clean name from the tags, in the file's own folder or its Velmora copy folder.
    const fs::path placed =
        (c.mode == Mode::copy ? folder / "Velmora" : folder) / "Grupo Uno - Primera.mp3";
    ASSERT_TRUE(fs::exists(placed));
    EXPECT_EQ(audio_digest(placed), original_audio);
    EXPECT_EQ(fs::exists(original), c.mode == Mode::copy);
    const auto track = session_track(h, id);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->info.status, TrackStatus::done) << track->info.error.value_or("");
    EXPECT_EQ(file_path(*track), c.mode == Mode::copy ? original.string() : placed.string());
    EXPECT_TRUE(is_valid_utf8(track->info.path));
    EXPECT_EQ(track->info.output_path, valid_utf8(placed.string()));

    // The row keeps the bytes; the page reads them as valid UTF-8.
    const auto rows = history_rows(h);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].original_path, original.string());
    EXPECT_EQ(rows[0].new_path, placed.string());
    auto history = h.call("get_history");
    ASSERT_TRUE(history.reply.ok) << history.reply.text;
    ASSERT_TRUE(is_valid_utf8(history.reply.text));
    EXPECT_EQ(history.json()[0]["original_path"], valid_utf8(original.string()));
    EXPECT_EQ(history.json()[0]["original_name"], "Canci\uFFFDn.mp3");
    auto library = h.call("get_library");
    ASSERT_TRUE(library.reply.ok) << library.reply.text;
    ASSERT_TRUE(is_valid_utf8(library.reply.text));
    ASSERT_EQ(library.json().size(), 1u);
    EXPECT_EQ(library.json()[0]["path"], valid_utf8(placed.string()));
    EXPECT_EQ(library.json()[0]["exists"], true);

    auto undone = h.call("undo_entry", {{"entryId", rows[0].id}});
    ASSERT_TRUE(undone.reply.ok) << undone.reply.text;
    ASSERT_TRUE(is_valid_utf8(undone.reply.text));
    EXPECT_FALSE(fs::exists(placed));
    ASSERT_TRUE(fs::exists(original));
    // Without a backup only the name comes back; the audio is the same either way.
    if (c.mode == Mode::in_place) {
      EXPECT_EQ(audio_digest(original), original_audio);
    } else {
      EXPECT_EQ(sha256_hex(bytes_of(original)), original_sha);
    }
    EXPECT_TRUE(library_rows(h).empty());
  }
}

TEST(OldNames, AMixedFolderImportsEveryFileAndNamesThatReadAlikeStayTwo) {
  Harness h;
  const fs::path music = h.root() / "music";
  // "ó" and "é" in Latin-1 both read as U+FFFD: two files all the same.
  const std::vector<fs::path> files = {
      place_fixture("songs/uno.mp3", music / "Canci\xf3n.mp3"),
      place_fixture("songs/dos.mp3", music / "Canci\xe9n.mp3"),
      place_fixture("songs/tres.mp3", music / "Canción.mp3"),
  };
  auto scan = h.call("scan_paths", {{"paths", {music.string()}}, {"recursive", true}});
  ASSERT_TRUE(scan.reply.ok) << scan.reply.text;
  EXPECT_EQ(scan.json().size(), 3u);
  std::set<std::string> raw;
  for (const Track& t : h.state().tracks.lock().operator*()) {
    raw.insert(file_path(t));
    EXPECT_TRUE(is_valid_utf8(t.info.path)) << t.info.path;
    EXPECT_EQ(t.info.status, TrackStatus::pending) << t.info.error.value_or("");
  }
  EXPECT_EQ(raw, (std::set<std::string>{files[0], files[1], files[2]}));

  // A second scan knows them all by their bytes.
  auto again = h.call("scan_paths", {{"paths", {music.string()}}, {"recursive", true}});
  ASSERT_TRUE(again.reply.ok);
  EXPECT_EQ(again.reply.text, "[]");
  ASSERT_TRUE(h.call("get_tracks").reply.ok);
  EXPECT_TRUE(is_valid_utf8(h.call("get_tracks").reply.text));
}

}  // namespace
}  // namespace velmora

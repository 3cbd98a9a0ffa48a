/*
 * Drives the settings commands and the file name preview through the command dispatcher, then
 * compares replies with the settings in memory, the file in the data folder and the loaded tracks.
 * Table rows that save get a fresh Harness, so one row's settings cannot reach the next. A good
 * save must show in all three places; a save whose file cannot be written must leave all three as
 * they were. The preview is checked apart, because it depends on its pattern argument and on no
 * state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/dispatcher.h"
#include "harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Harness;
using test::sample_track;

// Gives nullopt when the file cannot be opened, so a missing file does not compare equal to an
// empty one.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "stale.flac" is a name none of the patterns here produces, so a test can tell whether a save
// rebuilt the proposed name, cleared it or left it alone.
Track track_with(const std::string& id, std::optional<std::string> artist) {
  Track t = sample_track(id, "/m/" + id + ".flac");
  t.info.proposed.title = "Song";
  t.info.proposed.artist = std::move(artist);
  t.info.proposed_file_name = "stale.flac";
  return t;
}

TEST(GetSettings, AnswersTheCurrentSettingsCompact) {
  Harness h;
  EXPECT_EQ(h.call("get_settings").reply.text, write_settings_compact(Settings{}));
  // The change goes straight to memory without a save, so the next reply must come from there and
  // not from a file.
  h.state().settings.lock()->theme = Theme::light;
  Settings want;
  want.theme = Theme::light;
  EXPECT_EQ(h.call("get_settings").reply.text, write_settings_compact(want));
}

TEST(SaveSettings, StoresFileThenMemoryThenRenamesTheSession) {
  struct Case {
    const char* name;
    json sent;
    Settings want;
    const char* named_file;
  };
  // The stored pattern keeps its outer blanks and double dash, while the name built from it is
  // tidied: "  {title} -- {artist}  " gives "Song - Band.flac".
  Settings blanks_kept;
  blanks_kept.naming_pattern = "  {title} -- {artist}  ";
  blanks_kept.theme = Theme::system;
  // Its row sends no pattern, so the pattern given here spells out the default.
  Settings partial;
  partial.online_consent = true;
  partial.naming_pattern = "{artist} - {title}";
  // The first pattern mixes a space, a tab and U+3000, so "blank" reaches beyond ASCII.
  const Case cases[] = {
      {"blank pattern becomes the default",
       {{"naming_pattern", " \t\u3000"}},
       Settings{},
       "Band - Song.flac"},
      {"empty pattern becomes the default",
       {{"naming_pattern", ""}},
       Settings{},
       "Band - Song.flac"},
      {"surrounding blanks are kept",
       {{"naming_pattern", "  {title} -- {artist}  "}, {"theme", "system"}},
       blanks_kept,
       "Song - Band.flac"},
      {"partial object takes defaults, extra keys ignored",
       {{"online_consent", true}, {"unknown_key", {1, 2}}},
       partial,
       "Band - Song.flac"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.state().settings.lock()->theme = Theme::light;  // replaced whole by the save
    h.add_track(track_with("named", "Band"));
    h.add_track(track_with("nameless", std::nullopt));
    auto a = h.call("save_settings", {{"settings", c.sent}});
    ASSERT_TRUE(a.reply.ok) << c.name << ": " << a.reply.text;
    // The reply holds the settings as stored, with defaults filled in, and is not an echo of what
    // was sent.
    EXPECT_EQ(a.reply.text, write_settings_compact(c.want)) << c.name;
    EXPECT_EQ(h.call("get_settings").reply.text, a.reply.text) << c.name;
    EXPECT_EQ(read_file(h.data_dir() / "settings.json"), write_settings_file(c.want)) << c.name;
    EXPECT_FALSE(fs::exists(h.data_dir() / "settings.json.tmp")) << c.name;
    EXPECT_EQ(load_settings(h.data_dir()), c.want) << c.name;

    EXPECT_EQ(find_track(h.state(), "named")->info.proposed_file_name, c.named_file) << c.name;
    // The patterns in this table all use the artist, so a track without one ends with no proposed
    // name instead of an outdated one.
    EXPECT_EQ(find_track(h.state(), "nameless")->info.proposed_file_name, std::nullopt) << c.name;
    EXPECT_TRUE(h.events().empty()) << c.name;
  }
}

TEST(SaveSettings, RecreatesAMissingDataFolder) {
  Harness h;
  // The folder goes away after the harness is set up, so the save itself has to create it again.
  fs::remove_all(h.data_dir());
  auto a = h.call("save_settings", {{"settings", {{"theme", "light"}}}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(load_settings(h.data_dir()).theme, Theme::light);
}

TEST(SaveSettings, FailedWriteChangesNothing) {
  struct Case {
    const char* name;
    void (*break_folder)(const fs::path& data_dir);
    const char* cause;  // empty: any cause
  };
  // A directory under the temporary file's name makes opening it for writing fail even for root,
  // whom read-only permissions would not stop.
  const Case cases[] = {
      {"temporary file cannot be written",
       [](const fs::path& dir) { fs::create_directory(dir / "settings.json.tmp"); },
       "Is a directory"},
      {"data folder replaced by a file",
       [](const fs::path& dir) {
         fs::remove_all(dir);
         std::ofstream(dir) << "not a folder";
       },
       ""},
  };
  for (const auto& c : cases) {
    Harness h;
    Settings before;
    before.naming_pattern = "{title}";
    ASSERT_TRUE(h.call("save_settings", {{"settings", {{"naming_pattern", "{title}"}}}}).reply.ok);
    // Added after the first save, which would otherwise have rebuilt its "stale.flac" name
    // already.
    h.add_track(track_with("t", "Band"));
    const auto file_before = read_file(h.data_dir() / "settings.json");
    c.break_folder(h.data_dir());
    const bool folder_is_file = fs::is_regular_file(h.data_dir());

    auto a = h.call("save_settings", {{"settings", {{"naming_pattern", "{artist}"}}}});
    EXPECT_FALSE(a.reply.ok) << c.name;
    const std::string prefix = "No se pudieron guardar los ajustes: ";
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(a.reply.text.rfind(prefix, 0), 0u) << a.reply.text;
    EXPECT_GT(a.reply.text.size(), prefix.size()) << c.name;
    if (*c.cause) {
      EXPECT_EQ(a.reply.text, prefix + c.cause) << c.name;
    }

    EXPECT_EQ(h.call("get_settings").reply.text, write_settings_compact(before)) << c.name;
    EXPECT_EQ(find_track(h.state(), "t")->info.proposed_file_name, "stale.flac") << c.name;
    // A missing folder is created again, but a file standing in its place must be neither removed
    // nor overwritten.
    if (folder_is_file) {
      EXPECT_EQ(read_file(h.data_dir()), "not a folder") << c.name;
    } else {
      EXPECT_EQ(read_file(h.data_dir() / "settings.json"), file_before) << c.name;
    }
  }
}

TEST(PreviewName, BuildsFromTheSampleTags) {
  Harness h;
  // An empty or blank pattern falls back to the default. Using {featured} takes the guest out of
  // {artist}, so "feat." appears only in patterns without it. {composer} stays as written, and a
  // pattern that leaves nothing but separators gives a lone dash without an extension.
  const std::pair<std::string, std::string> cases[] = {
      {"{artist} - {title}", "Artista Ejemplo feat. Invitado Ejemplo - Santa Catarina.mp3"},
      {"", "Artista Ejemplo feat. Invitado Ejemplo - Santa Catarina.mp3"},
      {"   ", "Artista Ejemplo feat. Invitado Ejemplo - Santa Catarina.mp3"},
      {"{year} - {artist} - {title}",
       "2024 - Artista Ejemplo feat. Invitado Ejemplo - Santa Catarina.mp3"},
      {"{track}. {title} [{bpm} {key}] ({genre})",
       "01. Santa Catarina [130 Am] (Brazilian Funk).mp3"},
      {"{artist} ({featured}) {album} {composer}",
       "Artista Ejemplo (Invitado Ejemplo) Santa Catarina {composer}.mp3"},
      {"musica", "musica.mp3"},
      {"-", "\u2014"},
      {" - / - ", "\u2014"},
  };
  for (const auto& [pattern, want] : cases) {
    auto a = h.call("preview_name", {{"pattern", pattern}});
    ASSERT_TRUE(a.reply.ok) << pattern;
    EXPECT_EQ(a.json(), want) << "'" << pattern << "'";
  }
}

TEST(PreviewName, ReadsNoStateAndIgnoresTheSavedPattern) {
  Harness h;
  h.state().settings.lock()->naming_pattern = "{title}";
  EXPECT_EQ(h.call("preview_name", {{"pattern", "{title}!"}}).json(), "Santa Catarina!.mp3");

  App bare(Shell{});  // no state registered
  // The callback fills this local, which is read right after the dispatch, so the reply has to
  // arrive before dispatch_command returns.
  Reply reply;
  ASSERT_TRUE(dispatch_command(
      bare, Request{"preview_name", {{"pattern", "{year}"}}, [&](Reply r) { reply = r; }}));
  EXPECT_TRUE(reply.ok);
  // The raw text carries its own quotes because the reply is a JSON string.
  EXPECT_EQ(reply.text, "\"2024.mp3\"");
}

}  // namespace
}  // namespace velmora

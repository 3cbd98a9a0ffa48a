/*
 * Tests revealing a path in the desktop's file manager, first by direct call and then as a
 * dispatched command. One environment object creates the private desktop for the whole program,
 * and the fixture gives each test a new folder with one song in it. A test that declares a
 * FakeFileManager sees the D-Bus route; without one, or when it answers with an error, the folder
 * handler's record shows the fallback.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/dispatcher.h"
#include "fake_desktop.h"
#include "shell/file_manager.h"
#include "shell/linux_shell.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeDesktop;
using test::FakeFileManager;

// Borrowed from DesktopEnvironment and valid only between its SetUp and TearDown.
FakeDesktop* g_desktop = nullptr;

// GLib reads the XDG folders once: the private desktop must exist before any test.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<FakeDesktop>();
    g_desktop = desktop_.get();
  }
  void TearDown() override {
    // Cleared before the desktop is destroyed, so the pointer never dangles.
    g_desktop = nullptr;
    desktop_.reset();
  }

 private:
  std::unique_ptr<FakeDesktop> desktop_;
};

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
[[maybe_unused]] auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Does no escaping, so it suits only paths whose characters may stand in a URI as they are.
std::string uri_of(const fs::path& path) {
  return "file://" + path.string();
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = g_desktop->root() / ("music-" + std::to_string(++counter_));
    fs::create_directories(dir_ / "album");
    song_ = dir_ / "album" / "song.mp3";
    std::ofstream(song_) << "x";
    // The handler appends to one file shared by all tests, so lines from an earlier test would
    // otherwise count here.
    fs::remove(g_desktop->opened_file());
  }

  fs::path dir_;
  fs::path song_;
  static inline int counter_ = 0;
};

TEST_F(FileManagerTest, ShowsAnExistingItemSelectedAndAMissingOnesFolder) {
  FakeFileManager fm;
  const fs::path album = dir_ / "album";
  struct Case {
    fs::path path;
    const char* method;
    fs::path shown;
  };
  // An existing path is shown as an item, with a trailing slash dropped. For a missing one,
  // album/gone.mp3 or album/gone/, the parent album is opened instead.
  const Case cases[] = {
      {song_, "ShowItems", song_},
      {album, "ShowItems", album},
      {album.string() + "/", "ShowItems", album},
      {album / "gone.mp3", "ShowFolders", album},
      {album / "gone" / "", "ShowFolders", album},
  };
  for (const auto& c : cases) {
    auto shown = reveal_in_file_manager(c.path.string());
    EXPECT_TRUE(shown.ok()) << c.path << ": " << shown.error();
  }
  const auto calls = fm.calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].method, cases[i].method) << cases[i].path;
    EXPECT_EQ(calls[i].uris, std::vector<std::string>{uri_of(cases[i].shown)}) << cases[i].path;
    EXPECT_EQ(calls[i].startup_id, "");
  }
  EXPECT_TRUE(g_desktop->opened().empty()) << "nothing launched when the file manager answers";
}

TEST_F(FileManagerTest, UrisAreEscapedAndRelativePathsMadeAbsolute) {
  FakeFileManager fm;
  const fs::path odd = dir_ / "album" / "a b#%é?.mp3";
  std::ofstream(odd) << "x";
  ASSERT_TRUE(reveal_in_file_manager(odd.string()).ok());

  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  // The result is kept and checked later, so the process-wide working directory is restored first.
  const bool relative_ok = reveal_in_file_manager("album/song.mp3").ok();
  fs::current_path(before);
  EXPECT_TRUE(relative_ok);

  const auto calls = fm.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The accented letter is two bytes in UTF-8 and becomes %C3%A9; the space, #, % and ? turn into
  // %20, %23, %25 and %3F.
  EXPECT_EQ(calls[0].uris,
            std::vector<std::string>{uri_of(dir_ / "album") + "/a%20b%23%25%C3%A9%3F.mp3"});
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{uri_of(song_)});
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFolderIsOpened) {
  // No FakeFileManager is declared here, so nobody owns the bus name and both requests must end at
  // the folder handler.
  ASSERT_TRUE(reveal_in_file_manager(song_.string()).ok());
  ASSERT_TRUE(reveal_in_file_manager((dir_ / "gone.mp3").string()).ok());
  EXPECT_EQ(g_desktop->wait_opened(2),
            (std::vector<std::string>{(dir_ / "album").string(), dir_.string()}));
}

TEST_F(FileManagerTest, AFileManagerErrorFallsBackToTheFolder) {
  FakeFileManager fm(FakeFileManager::Reply::error);
  ASSERT_TRUE(reveal_in_file_manager(song_.string()).ok());
  // The refused call is still recorded, which proves that the file manager was tried before the
  // fallback.
  EXPECT_EQ(fm.calls().size(), 1u);
  EXPECT_EQ(g_desktop->wait_opened(1), std::vector<std::string>{(dir_ / "album").string()});
}

TEST_F(FileManagerTest, TheCommandGoesThroughTheLinuxShell) {
  FakeFileManager fm;
  // Declared before app, so it is destroyed after the shell that was built with it.
  PlaybackScope scope;
  App app(make_linux_shell(scope));
  struct Case {
    std::string path;
    bool ok;
    std::string text;
  };
  // In the last row neither the file nor its folder exists. The command must answer with an error
  // and make no bus call, which is why only two calls are expected below.
  const Case cases[] = {
      {song_.string(), true, "null"},
      {(dir_ / "gone.mp3").string(), true, "null"},
      {(dir_ / "nowhere" / "gone.mp3").string(), false,
       "No se encuentra «" + (dir_ / "nowhere" / "gone.mp3").string() + "» ni su carpeta."},
  };
  for (const auto& c : cases) {
    Reply reply;
    // The reply is read straight after dispatch, so the command has to answer before
    // dispatch_command returns.
    ASSERT_TRUE(dispatch_command(
        app, Request{"reveal_in_explorer", {{"path", c.path}}, [&](Reply r) { reply = r; }}));
    EXPECT_EQ(reply.ok, c.ok) << c.path;
    EXPECT_EQ(reply.text, c.text) << c.path;
  }
  const auto calls = fm.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[1].method, "ShowFolders");
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{uri_of(dir_)});
}

}  // namespace
}  // namespace velmora

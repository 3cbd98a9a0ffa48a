/*
 * Checks the set of files that may be played. The first two tests use admit_file and is_admitted
 * directly on files in a temporary folder; the last goes through the allow_playback command of an
 * App built on the Linux shell and then looks at the same scope.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/dispatcher.h"
#include "harness.h"
#include "shell/linux_shell.h"
#include "shell/playback_scope.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PlaybackScope, AdmitsExactRegularFilesAndOnlyGrows) {
  TempDir dir;
  const fs::path a = dir.path() / "a.mp3";
  const fs::path b = dir.path() / "b.flac";
  const fs::path link = dir.path() / "link.mp3";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // admitted.
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  fs::create_symlink(a, link);
  fs::create_directory(dir.path() / "folder");

  PlaybackScope scope;
  EXPECT_FALSE(is_admitted(scope, a.string()));
  EXPECT_TRUE(admit_file(scope, a.string()).ok());
  EXPECT_TRUE(admit_file(scope, b.string()).ok());
  // A symbolic link to a regular file is accepted under its own path.
  EXPECT_TRUE(admit_file(scope, link.string()).ok());
  EXPECT_FALSE(admit_file(scope, (dir.path() / "folder").string()).ok());
  EXPECT_FALSE(admit_file(scope, (dir.path() / "gone.mp3").string()).ok());
  EXPECT_FALSE(admit_file(scope, "").ok());

  EXPECT_TRUE(is_admitted(scope, a.string()));
  EXPECT_TRUE(is_admitted(scope, b.string()));
  EXPECT_TRUE(is_admitted(scope, link.string()));
  // Admission goes by the exact path text. "./a.mp3" and "folder/../a.mp3" lead to the admitted
  // file, yet they are refused because fs::path keeps those parts as written.
  for (const fs::path& other :
       {dir.path() / "." / "a.mp3", dir.path() / "folder" / ".." / "a.mp3", dir.path() / "A.mp3",
        dir.path() / "folder", dir.path() / "gone.mp3"}) {
    EXPECT_FALSE(is_admitted(scope, other.string())) << other;
  }
}

TEST(PlaybackScope, AFolderPutInAnAdmittedFilesPlaceIsNotServed) {
  TempDir dir;
  const fs::path a = dir.path() / "a.mp3";
  std::ofstream(a) << "a";
  PlaybackScope scope;
  ASSERT_TRUE(admit_file(scope, a.string()).ok());
  fs::remove(a);
  // The file is looked at again on each query: the admission gives false while the path is missing
  // or a folder, and true once a regular file is back, without a second admit_file.
  EXPECT_FALSE(is_admitted(scope, a.string()));
  fs::create_directory(a);
  EXPECT_FALSE(is_admitted(scope, a.string()));
  fs::remove(a);
  std::ofstream(a) << "again";
  EXPECT_TRUE(is_admitted(scope, a.string()));
}

TEST(PlaybackScope, AllowPlaybackAdmitsTheTracksFileThroughTheLinuxShell) {
  TempDir dir;
  // Declared before app so that it is destroyed after it, since the shell works on this scope.
  PlaybackScope scope;
  App app(make_linux_shell(scope));
  {
    // GLib may not have read the XDG folders yet: leave them as the other tests expect.
    const std::string xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    // The result is kept rather than asserted here, because a failed ASSERT returns at once and
    // would leave XDG_DATA_HOME changed.
    const bool set_up = setup_app(app).ok();
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ASSERT_TRUE(set_up);
  }
  const fs::path song = dir.path() / "song.mp3";
  std::ofstream(song) << "x";
  // The lock is a temporary that ends with this statement, so the tracks are free again when the
  // command runs.
  app_state(app)->tracks.lock()->push_back(test::sample_track("t", song.string()));

  // Filled by the callback and read right after dispatch_command returns, so the command has to
  // answer before that.
  Reply reply;
  ASSERT_TRUE(
      dispatch_command(app, Request{"allow_playback", {{"id", "t"}}, [&](Reply r) { reply = r; }}));
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, nlohmann::json(song.string()).dump());
  EXPECT_TRUE(is_admitted(scope, song.string()));
}

}  // namespace
}  // namespace velmora

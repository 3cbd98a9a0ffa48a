/*
 * Checks the helpers that put a finished track on disk: comparing paths, picking a free numbered
 * name, making temporary copies and moving a file into place. Tests that touch the disk build
 * their files in a temporary folder and look at what is left there as well as at the returned
 * value, so a helper that reports success but loses bytes still fails. Calls that can fail return
 * a result tested as a boolean, with the reason in error(). The temporary copy test flips a global
 * switch and has to put it back for the tests after it.
 */
#include "commands_process/file_placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"
#include "song_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The stream closes when the function returns, so the whole content is there for whatever opens
// the file next.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with known, non-empty
// content also proves that the file is there.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PathKey, KeepsCaseTrimsTrailingSlashAndResolvesLinks) {
  TempDir dir;
  EXPECT_EQ(path_key("/nowhere/Música/Nueva/"), "/nowhere/Música/Nueva");
  EXPECT_EQ(path_key("/nowhere/Música/Nueva//"), "/nowhere/Música/Nueva");
  // The root's slash must survive the trimming, or its key would be empty.
  EXPECT_EQ(path_key("/"), "/");
  const fs::path file = dir.path() / "Tema.mp3";
  write_file(file, "x");
  fs::create_symlink(file, dir.path() / "enlace.mp3");
  // Compared with canonical() rather than the path built here, because the temporary folder may
  // itself lie behind a link.
  EXPECT_EQ(path_key(dir.path() / "enlace.mp3"), fs::canonical(file).string());
  EXPECT_EQ(path_key(dir.path() / "." / "Tema.mp3"), fs::canonical(file).string());
}

TEST(SameFile, ComparesKeysAndInodes) {
  TempDir dir;
  const fs::path file = dir.path() / "Tema.mp3";
  write_file(file, "x");
  fs::create_symlink(file, dir.path() / "enlace.mp3");
  fs::create_hard_link(file, dir.path() / "duro.mp3");
  // Needs a case-sensitive file system: on one that folds case this write would go into Tema.mp3.
  write_file(dir.path() / "tema.mp3", "y");

  EXPECT_TRUE(same_file(file, dir.path() / "enlace.mp3"));
  // A hard link resolves to its own path, so the keys differ and only the shared inode makes these
  // the same file.
  EXPECT_TRUE(same_file(file, dir.path() / "duro.mp3"));
  EXPECT_TRUE(same_file(file, dir.path().string() + "//Tema.mp3"));
  // Case-sensitive names: two different files.
  EXPECT_FALSE(same_file(file, dir.path() / "tema.mp3"));
  EXPECT_FALSE(same_file(file, dir.path() / "Otro.mp3"));
  // With neither name on disk there is no inode to compare, so the path text alone decides, and it
  // decides by exact case.
  EXPECT_FALSE(same_file(dir.path() / "No.mp3", dir.path() / "no.mp3"));
  EXPECT_TRUE(same_file(dir.path() / "No.mp3", dir.path().string() + "/No.mp3"));
}

TEST(FreePath, NumbersBesideTakenNames) {
  TempDir dir;
  struct Case {
    std::vector<std::string> present;
    std::string asked;
    std::string answer;
  };
  // Numbers start at 2 and go before the last extension. A name with no dot, or only a leading
  // one, has no extension and takes the number at its end; a name ending in a dot keeps that dot
  // after the number.
  const Case cases[] = {
      {{"Tema.mp3", "Tema (2).mp3"}, "Tema.mp3", "Tema (3).mp3"},
      {{"LEEME"}, "LEEME", "LEEME (2)"},
      {{".oculto"}, ".oculto", ".oculto (2)"},
      {{"nombre."}, "nombre.", "nombre (2)."},
      {{"a.b.flac"}, "a.b.flac", "a.b (2).flac"},
      {{}, "Libre.mp3", "Libre.mp3"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that one case's files cannot take a name another expects to
    // be free.
    TempDir d;
    for (const auto& name : c.present) write_file(d.path() / name, "x");
    EXPECT_EQ(free_path(d.path() / c.asked), d.path() / c.answer) << c.asked;
  }
  // A dangling link still occupies its name: a rename would replace it.
  fs::create_symlink(dir.path() / "gone", dir.path() / "Roto.mp3");
  EXPECT_EQ(free_path(dir.path() / "Roto.mp3"), dir.path() / "Roto (2).mp3");
}

TEST(ExtensionOrMp3, TakesTheNamesOwnExtension) {
  // An empty extension differs from none: "Pista." gives an empty string, while "Pista", ".oculto"
  // and a path without a file name fall back to mp3. The case of the extension is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/m/Pista.FLAC", "FLAC"}, {"/m/Pista", "mp3"},   {"/m/.oculto", "mp3"},
      {"/m/Pista.", ""},         {"/m/a.b.m4a", "m4a"}, {"/m/", "mp3"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(extension_or_mp3(path), ext) << path;
}

TEST(TempFileName, IsPrefixHexAndExtension) {
  auto a = temp_file_name("FLAC");
  auto b = temp_file_name("FLAC");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex(R"(\.velmora-tmp-[0-9a-f]{32}\.FLAC)"))) << *a;
  // Same extension, different names: otherwise two copies in one folder would ask for the same
  // file.
  EXPECT_NE(*a, *b);
}

// The last argument decides what an occupied destination means: false sends the file to the next
// free name, true replaces the occupant. The returned path is where the file really went, which
// need not be the path asked for.
TEST(MoveFile, NeverReplacesUnlessAsked) {
  TempDir dir;
  const fs::path to = dir.path() / "Tema.mp3";
  write_file(to, "occupant");
  write_file(dir.path() / "a", "first");
  write_file(dir.path() / "b", "second");

  auto placed = move_file(dir.path() / "a", to, false);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, dir.path() / "Tema (2).mp3");
  EXPECT_EQ(read_file(to), "occupant");
  EXPECT_EQ(read_file(*placed), "first");
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  auto replaced = move_file(dir.path() / "b", to, true);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, to);
  EXPECT_EQ(read_file(to), "second");
}

TEST(MoveFile, FailureNamesTheDestinationAndLeavesTheSource) {
  TempDir dir;
  auto missing = move_file(dir.path() / "nada", dir.path() / "Tema.mp3", false);
  ASSERT_FALSE(missing);
  // The message names the destination even though it is the source that is missing.
  EXPECT_EQ(missing.error(), "No se pudo crear " + (dir.path() / "Tema.mp3").string() +
                                 ": No such file or directory");

  write_file(dir.path() / "src", "data");
  // The move does not create the missing parent folder, and permission to overwrite does not
  // change that.
  auto no_folder = move_file(dir.path() / "src", dir.path() / "no" / "Tema.mp3", true);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(read_file(dir.path() / "src"), "data");
}

// Unlike move_file, this looks for no other name: an occupied one is an error that carries only
// the system's text.
TEST(RenameNoReplace, RefusesAnOccupiedName) {
  TempDir dir;
  write_file(dir.path() / "a", "a");
  write_file(dir.path() / "b", "b");
  auto r = rename_no_replace(dir.path() / "a", dir.path() / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File exists");
  EXPECT_EQ(read_file(dir.path() / "a"), "a");
  EXPECT_EQ(read_file(dir.path() / "b"), "b");
  ASSERT_TRUE(rename_no_replace(dir.path() / "a", dir.path() / "c"));
  EXPECT_EQ(read_file(dir.path() / "c"), "a");
}

// Both roads: an unnamed file given its name once locked, and a file locked as soon as
// it is created under its name.
TEST(TempCopy, CopiesExactlyAndKeepsPermissions) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named at once" : "unnamed first");
    force_named_temps_for_tests(named);
    TempDir dir;
    const fs::path from = dir.path() / "song.flac";
    write_file(from, std::string(600 * 1024, 'z'));
    ::chmod(from.c_str(), 0640);
    const fs::path folder = dir.path() / "out";
    fs::create_directories(folder);
    {
      auto copy = temp_copy_exact(from, folder, "flac");
      ASSERT_TRUE(copy) << copy.error();
      // The exact copy offers no digest; the writable copy below does.
      EXPECT_FALSE(copy->source_sha256());
      EXPECT_EQ(copy->path().parent_path(), folder);
      EXPECT_TRUE(is_temp_file_name(copy->path().filename().string())) << copy->path();
      EXPECT_EQ(read_file(copy->path()), read_file(from));
      struct stat st {};
      ASSERT_EQ(::stat(copy->path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
      ASSERT_EQ(::stat(from.c_str(), &st), 0);
      // Device and inode identify the file that was copied, whatever name led to it.
      EXPECT_EQ(copy->source(), (FileId{st.st_dev, st.st_ino}));
    }
    ::chmod(from.c_str(), 0400);
    {
      auto copy = temp_copy_writable(from, folder, "flac", true);
      ASSERT_TRUE(copy) << copy.error();
      struct stat st {};
      ASSERT_EQ(::stat(copy->path().c_str(), &st), 0);
      // The source is now 0400, so 0600 shows that the copy gained write permission for its owner.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // The digest of what the copy read, over more than one of its reads.
      EXPECT_EQ(copy->source_sha256(), test::sha256_hex(read_file(from)));
    }
    EXPECT_FALSE(temp_copy_exact(dir.path(), folder, "flac"));
    EXPECT_FALSE(temp_copy_exact(from, dir.path() / "missing", "flac"));
    // Both good copies outlive the objects that made them, so the count is 2; it also shows that
    // the two refused calls left nothing in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }
  force_named_temps_for_tests(false);
}

TEST(TempFileName, RecognisesOnlyItsOwnNames) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // Exactly 32 lower-case hex digits must stand between the prefix and a single extension:
  // substr(1) leaves 31 digits and the added 0 makes 33, and both are refused.
  const std::pair<std::string, bool> cases[] = {
      {".velmora-tmp-" + hex + ".mp3", true},
      {".velmora-tmp-" + hex + ".FLAC", true},
      {".velmora-tmp-" + hex + ".", true},  // from a name ending in a dot
      {".velmora-tmp-" + hex.substr(1) + ".mp3", false},
      {".velmora-tmp-" + hex + "0.mp3", false},
      {".velmora-tmp-0123456789ABCDEF0123456789abcdef.mp3", false},
      {".velmora-tmp-0123456789abcdeg0123456789abcdef.mp3", false},
      {".velmora-tmp-" + hex, false},
      {".velmora-tmp-" + hex + ".mp3.bak", false},
      {"velmora-tmp-" + hex + ".mp3", false},
      {".velmora-tmp-", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_temp_file_name(name), ours) << name;
}

// A second file system (tmpfs) shows the copy-sync-unlink road of a move.
TEST(MoveFile, AcrossFileSystems) {
  struct stat a {
  }, b{};
  TempDir here;
  // With equal device numbers a plain rename would do and the copying road would go untested, so
  // the test is skipped instead of passing for nothing.
  if (::stat("/dev/shm", &b) != 0 || ::stat(here.path().c_str(), &a) != 0 || a.st_dev == b.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system";
  }
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array, and
  // the path is taken from it only afterwards.
  char pattern[] = "/dev/shm/velmora-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path there = pattern;
  write_file(here.path() / "song.mp3", "music");
  write_file(there / "song.mp3", "occupant");
  auto moved = move_file(here.path() / "song.mp3", there / "song.mp3", false);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, there / "song (2).mp3");
  EXPECT_EQ(read_file(*moved), "music");
  EXPECT_EQ(read_file(there / "song.mp3"), "occupant");
  EXPECT_FALSE(fs::exists(here.path() / "song.mp3"));
  // Counts files in the target folder that still carry the temporary prefix; a finished move must
  // leave none.
  size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(there)) {
    leftovers += e.path().filename().string().starts_with(kTempPrefix);
  }
  EXPECT_EQ(leftovers, 0u);
  // This folder lies outside the TempDir, so the test removes it itself.
  fs::remove_all(there);
}

}  // namespace
}  // namespace velmora

/*
 * Tests the rules for serving local files to the page, without a network or a window. parse_range
 * reads the Range header, decode_file_path turns a request path into a file path, and
 * plan_file_reply gives the status, offset and length of the answer. A file must first be admitted
 * to a PlaybackScope; the plan tests use real temporary files, since sizes and existence matter.
 */
#include "shell/file_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace velmora {
namespace {

TEST(FileScheme, RangeHeaders) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeKind kind;
    // Both ends are inclusive and count only for a partial range.
    uint64_t first, last;
  };
  // With 1000 bytes, "bytes=-100" means the last hundred, 1000 - 100 = 900 up to 999. An end past
  // the file is cut to 999, but a start at 1000 or beyond cannot be met. An empty file has no byte
  // 0, so even "bytes=0-" fails there.
  const Case cases[] = {
      {"", 1000, RangeKind::whole, 0, 0},
      {"bytes=0-", 1000, RangeKind::partial, 0, 999},
      {"bytes=100-199", 1000, RangeKind::partial, 100, 199},
      {"bytes=900-5000", 1000, RangeKind::partial, 900, 999},
      {"bytes=999-999", 1000, RangeKind::partial, 999, 999},
      {"bytes=-100", 1000, RangeKind::partial, 900, 999},
      {"bytes=-5000", 1000, RangeKind::partial, 0, 999},
      {" bytes= 10 - 20 ", 1000, RangeKind::partial, 10, 20},
      {"bytes=1000-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeKind::unsatisfiable, 0, 0},
      // Not understood or several ranges: the whole file.
      {"bytes=20-10", 1000, RangeKind::whole, 0, 0},
      {"bytes=0-1,5-9", 1000, RangeKind::whole, 0, 0},
      {"items=0-10", 1000, RangeKind::whole, 0, 0},
      {"bytes=a-b", 1000, RangeKind::whole, 0, 0},
      {"bytes=-", 1000, RangeKind::whole, 0, 0},
      {"bytes=a-5", 1000, RangeKind::whole, 0, 0},
      {"bytes=5-x", 1000, RangeKind::whole, 0, 0},
      // Past 64 bits is past any end.
      {"bytes=99999999999999999999999-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=18446744073709551615-", 1000, RangeKind::unsatisfiable, 0, 0},
      {"bytes=10-99999999999999999999999", 1000, RangeKind::partial, 10, 999},
      {"bytes=-99999999999999999999999", 1000, RangeKind::partial, 0, 999},
  };
  for (const auto& c : cases) {
    const auto range = parse_range(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // The other kinds carry no positions, so only the kind is compared.
    if (c.kind != RangeKind::partial) continue;
    EXPECT_EQ(range.first, c.first) << c.header;
    EXPECT_EQ(range.last, c.last) << c.header;
  }
}

TEST(FileScheme, RequestPathsDecodeToAbsolutePaths) {
  EXPECT_EQ(decode_file_path("/home/ana/M%C3%BAsica/a%20b%23.mp3"), "/home/ana/Música/a b#.mp3");
  // The query is cut off before decoding, which is why the escaped question mark in the next check
  // stays part of the name.
  EXPECT_EQ(decode_file_path("/x/Song.MP3?t=1"), "/x/Song.MP3");
  EXPECT_EQ(decode_file_path("/a%3Fb.mp3"), "/a?b.mp3");
  EXPECT_EQ(decode_file_path("/"), std::nullopt);
  EXPECT_EQ(decode_file_path(""), std::nullopt);
  EXPECT_EQ(decode_file_path("relative/a.mp3"), std::nullopt);
  // Whether a path is absolute is judged after decoding: the raw text starts with a percent sign,
  // the result with a slash.
  EXPECT_EQ(decode_file_path("%2Fetc%2Fpasswd"), "/etc/passwd");
  // An escaped zero byte is refused, because it would end the name early in C file calls. The next
  // check refuses an escape whose digits are not hexadecimal.
  EXPECT_EQ(decode_file_path("/a%00.mp3"), std::nullopt);
  EXPECT_EQ(decode_file_path("/a%zz.mp3"), std::nullopt);
}

TEST(FileScheme, OnlyAdmittedFilesAreServed) {
  test::TempDir dir;
  const auto song = dir.path() / "Canción.flac";
  const auto other = dir.path() / "other.mp3";
  std::ofstream(song, std::ios::binary) << std::string(1000, 'x');
  std::ofstream(other, std::ios::binary) << "y";
  PlaybackScope scope;
  ASSERT_TRUE(admit_file(scope, song.string()));
  const std::string song_url = song.string();

  const auto whole = plan_file_reply(scope, song_url, "");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.mime, "audio/flac");
  EXPECT_EQ(whole.size, 1000u);
  EXPECT_EQ(whole.length, 1000u);

  // From byte 500 of 1000 to the end leaves 1000 - 500 = 500 bytes to send.
  const auto part = plan_file_reply(scope, song_url, "bytes=500-");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.offset, 500u);
  EXPECT_EQ(part.length, 500u);

  // The file is admitted, but byte 2000 lies beyond its 1000 bytes, so the answer is 416 and not
  // 403.
  EXPECT_EQ(plan_file_reply(scope, song_url, "bytes=2000-").status, 416);
  EXPECT_EQ(plan_file_reply(scope, other.string(), "").status, 403);
  // The same file reached by another spelling of its path is not the admitted path.
  EXPECT_EQ(plan_file_reply(scope, dir.path().string() + "/./Canción.flac", "").status, 403);
  EXPECT_EQ(plan_file_reply(scope, "/x/../" + song.string(), "").status, 403);

  // An admitted file that has gone is no longer served.
  std::filesystem::remove(song);
  // Any status but 200 will do; the test does not fix which one reports a missing file.
  EXPECT_NE(plan_file_reply(scope, song_url, "").status, 200);
}

// The page asks for a file named in old bytes by the path it knows, which reads each
// stray byte as U+FFFD; of two such names that read alike, the one admitted last plays.
TEST(FileScheme, AFileNamedInOldBytesIsServedByTheReadablePath) {
  test::TempDir dir;
  // A lone 0xF3, or 0xE9 in the second name, followed by "n" is not valid UTF-8. Both names
  // therefore read as the same text with U+FFFD, written %EF%BF%BD in the URL below.
  const auto first = dir.path() / "Canci\xf3n.mp3";
  const auto second = dir.path() / "Canci\xe9n.mp3";
  std::ofstream(first, std::ios::binary) << std::string(10, 'a');
  std::ofstream(second, std::ios::binary) << std::string(20, 'b');
  const std::string url = dir.path().string() + "/Canci%EF%BF%BDn.mp3";
  PlaybackScope scope;
  // Nothing is admitted yet, so the readable path alone opens nothing.
  EXPECT_EQ(plan_file_reply(scope, url, "").status, 403);

  struct Step {
    std::filesystem::path admitted;
    uint64_t served_size;
  };
  // The sizes 10 and 20 tell which file was chosen. The third step admits the first file again and
  // expects it back, so a repeated admission must also count as the latest.
  for (const Step& s : {Step{first, 10}, Step{second, 20}, Step{first, 10}}) {
    ASSERT_TRUE(admit_file(scope, s.admitted.string()));
    const auto plan = plan_file_reply(scope, url, "");
    EXPECT_EQ(plan.status, 200);
    EXPECT_EQ(plan.path, s.admitted.string());
    EXPECT_EQ(plan.size, s.served_size);
  }
  // The bytes themselves are not the path the page knows.
  EXPECT_EQ(plan_file_reply(scope, dir.path().string() + "/Canci%F3n.mp3", "").status, 403);
}

}  // namespace
}  // namespace velmora

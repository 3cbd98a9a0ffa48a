// Where the test-only page driver puts its socket: only a socket is ever replaced, and
// the new one is this user's alone.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora {
namespace {

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
  return rc;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Automation, ReplacesOnlyAStaleSocketAndListensInPrivate) {
  test::TempDir dir;
  const auto path = dir.path() / "automation.sock";

  // Something else at the path: kept as it was, and no driver.
  std::ofstream(path, std::ios::binary) << "notes";
  setenv("VELMORA_AUTOMATION", path.c_str(), 1);
  desktop::start_automation(nullptr);
  EXPECT_EQ(contents(path), "notes");
  std::filesystem::remove(path);

  // A socket an earlier run left behind: replaced by a live one of mode 0600.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_NE(connect_to(path), 0) << "nothing listens on the stale socket";
  desktop::start_automation(nullptr);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(connect_to(path), 0);

  // The private folder it was made in is gone again.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"automation.sock"});
  unsetenv("VELMORA_AUTOMATION");
}

}  // namespace
}  // namespace velmora

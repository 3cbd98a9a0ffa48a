// The local file server over a real socket: what it answers for each request, by the
// server's own rule and not the HTTP library's.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "harness.h"
#include "shell/gtk/desktop_internal.h"

namespace velmora {
namespace {

// The default, status 0 with no headers, is what a failed connection or a reply cut short before
// its blank line gives, so it matches none of the expected statuses.
struct ServerReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Reads until the server closes the connection, so the request must ask for that, or recv would go
// on waiting. Returns an empty string if connecting or sending fails.
std::string send_and_read(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; a SIGPIPE would end
  // the whole test program. A partly sent request counts as a failure.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  }
  ::close(fd);
  return reply;
}

// The status sits at a fixed place: in "HTTP/1.1 206" the version and space take 9 characters and
// the code the next 3, hence the minimum of 12.
ServerReply parse_reply(const std::string& raw) {
  ServerReply out;
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.size() < 12) return out;
  out.status = std::stoi(raw.substr(9, 3));
  // Starts after the status line. The last header's line break is where end points, so stepping
  // past it puts line at end + 2 and stops the loop.
  for (size_t line = raw.find("\r\n") + 2; line < end;) {
    const size_t next = raw.find("\r\n", line);
    const std::string text = raw.substr(line, next - line);
    const size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    // In "Content-Length: 10" the colon is at 14 and the search from 15 finds the value at 16. A
    // header with nothing after the colon is stored as an empty string.
    const size_t value = text.find_first_not_of(' ', colon + 1);
    out.headers[name] = value == std::string::npos ? "" : text.substr(value);
    line = next + 2;
  }
  out.body = raw.substr(end + 4);
  return out;
}

// One request, answered while this thread runs the server's loop.
ServerReply ask(uint16_t port, const std::string& request) {
  // The server answers from this thread's main loop, so a blocking client here would wait for
  // itself; it gets a thread of its own.
  std::string raw;
  std::atomic<bool> done = false;
  std::thread client([&] {
    raw = send_and_read(port, request);
    done = true;
    // The loop below may be asleep with no more events to handle. Waking it after done is set lets
    // it see the flag and leave.
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  // After the join the client no longer touches raw, so it can be read here without a lock.
  client.join();
  return parse_reply(raw);
}

int criticals = 0;

// Counts warnings and criticals so the test can demand none, and prints each message so that a
// failure can be traced.
void count_criticals(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++criticals;
  std::fprintf(stderr, "%s\n", message);
}

TEST(FileServer, AnswersEachRequestByItsOwnRule) {
  test::TempDir dir;
  const std::string song = (dir.path() / "canción.mp3").string();
  const std::string bytes = "0123456789";
  std::ofstream(song, std::ios::binary) << bytes;
  // Static, so it outlives the test body, which starts the server but does not stop it.
  static PlaybackScope scope;
  ASSERT_TRUE(admit_file(scope, song));
  const auto base = desktop::start_file_server(scope);
  ASSERT_TRUE(base) << base.error();
  const uint16_t port = static_cast<uint16_t>(std::stoi(base->substr(base->rfind(':') + 1)));
  const std::string secret = base->substr(base->find('/', 7));
  // Slashes stay as separators, while other reserved characters and the bytes of the accented
  // letter are percent-encoded.
  gchar* escaped = g_uri_escape_string(song.c_str(), "/", FALSE);
  const std::string target = secret + escaped;
  g_free(escaped);
  // The Host header has to match this address and port; the table shows that even localhost with
  // the right port is refused.
  const std::string own = "127.0.0.1:" + std::to_string(port);
  g_log_set_default_handler(count_criticals, nullptr);

  const struct {
    const char* what;
    std::string host;
    std::string range;  // none when empty
    int status;
    std::string body;
    std::string content_range;  // none when empty
  } cases[] = {
      {"the whole file", own, "", 200, bytes, ""},
      {"one range", own, "bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"a range past the end is cut there", own, "bytes=7-99999999999999999999", 206, "789",
       "bytes 7-9/10"},
      {"several ranges: the whole file", own, "bytes=0-1,4-5", 200, bytes, ""},
      {"a start past 64 bits cannot be met", own, "bytes=99999999999999999999-", 416, "",
       "bytes */10"},
      {"a start past the end cannot be met", own, "bytes=10-", 416, "", "bytes */10"},
      {"another name for the address", "evil.example:" + std::to_string(port), "", 403, "", ""},
      {"another name, with a range", "evil.example", "bytes=0-1,4-5", 403, "", ""},
      {"another port", "127.0.0.1:" + std::to_string(port + 1), "", 403, "", ""},
      {"a name for loopback", "localhost:" + std::to_string(port), "", 403, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + c.host + "\r\n";
    if (!c.range.empty()) request += "Range: " + c.range + "\r\n";
    // Asks the server to close after answering, which is the end that send_and_read waits for.
    request += "Connection: close\r\n\r\n";
    ServerReply reply = ask(port, request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(reply.headers["content-type"], "audio/mpeg");
    }
    // Looking up a header that was not sent yields an empty string, so this also checks that no
    // Content-Range appears where none is expected.
    EXPECT_EQ(reply.headers["content-range"], c.content_range);
  }
  // HTTP/1.0 allows a request without Host and closes the connection after the reply by default,
  // so this one needs neither header.
  const ServerReply bare = ask(port, "GET " + target + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(bare.status, 403) << "a request without a Host header";
  EXPECT_EQ(criticals, 0);
}

}  // namespace
}  // namespace velmora

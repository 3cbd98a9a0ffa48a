/*
 * Checks the redirect rule with tables of addresses and expected verdicts. may_follow_redirect
 * gets the address a redirect comes from and the one it leads to; is_inside_host gets a bare host.
 * In these rows a redirect passes when both ends are readable http or https addresses, it does not
 * drop from https to http, and it does not lead from an outside host to an inside one.
 */
#include "identify/net/redirect_rule.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Judged from the addresses alone: nothing is connected to.
TEST(RedirectRule, FollowsOnlyRedirectsThatStayOutOfTheUsersNetwork) {
  // The downgrade from https is refused apart from the host rule: the row between two paths on one
  // loopback port fails for the scheme alone. Some hosts are loopback in disguise: 2130706433 is
  // 127 * 2^24 + 1, and in 0x7f.1 the last part fills the remaining three bytes.
  const struct {
    const char* from;
    const char* to;
    bool follows;
  } cases[] = {
      {"https://coverartarchive.org/release/x/front", "https://archive.org/download/x.jpg", true},
      {"http://musicbrainz.org/ws/2/", "https://musicbrainz.org/ws/2/", true},
      {"http://example.org/", "http://example.net/", true},
      {"https://coverartarchive.org/x", "http://archive.org/x.jpg", false},
      {"HTTPS://coverartarchive.org/x", "HTTP://archive.org/x.jpg", false},
      {"https://127.0.0.1:5000/a", "http://127.0.0.1:5000/b", false},
      // From outside to loopback, link-local or private: refused however written.
      {"https://example.org/", "https://127.0.0.1/", false},
      {"https://example.org/", "https://127.9.9.9:8080/", false},
      {"https://example.org/", "http://localhost:631/", false},
      {"https://example.org/", "https://LocalHost./", false},
      {"https://example.org/", "https://printer.localhost/", false},
      {"https://example.org/", "https://[::1]/", false},
      {"https://example.org/", "https://0.0.0.0:22/", false},
      {"https://example.org/", "https://[::]/", false},
      {"https://example.org/", "https://2130706433/", false},
      {"https://example.org/", "https://0x7f.1/", false},
      {"https://example.org/", "https://[::ffff:127.0.0.1]/", false},
      {"https://example.org/", "https://169.254.169.254/latest/meta-data/", false},
      {"https://example.org/", "https://[fe80::1]/", false},
      {"https://example.org/", "https://10.0.0.1/", false},
      {"https://example.org/", "https://172.16.0.1/", false},
      {"https://example.org/", "https://172.31.255.255/", false},
      {"https://example.org/", "https://192.168.1.1/", false},
      {"https://example.org/", "https://100.64.0.1/", false},
      {"https://example.org/", "https://[fd12:3456::1]/", false},
      {"https://example.org/", "https://[::ffff:192.168.0.1]/", false},
      // Just outside those ranges.
      {"https://example.org/", "https://172.32.0.1/", true},
      {"https://example.org/", "https://11.0.0.1/", true},
      {"https://example.org/", "https://[2001:db8::1]/", true},
      {"https://example.org/", "https://localhost.example.org/", true},
      // Loopback within loopback, as the tests' stand-ins do; inside may lead anywhere else.
      {"http://127.0.0.1:5000/a", "http://127.0.0.1:6000/b", true},
      {"http://127.0.0.1:5000/a", "https://127.0.0.1:6000/b", true},
      {"http://127.0.0.1:5000/a", "http://localhost:6000/b", true},
      {"http://192.168.1.2/", "http://192.168.1.3/", true},
      {"http://127.0.0.1:5000/a", "https://example.org/", true},
      // Only web addresses, and only ones that read.
      {"https://example.org/", "file:///etc/passwd", false},
      {"https://example.org/", "ftp://example.org/x", false},
      {"https://example.org/", "not a url", false},
      {"not a url", "https://example.org/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_follow_redirect(c.from, c.to), c.follows) << c.from << " -> " << c.to;
  }
}

TEST(RedirectRule, AddressesAsConnectedToAreJudgedToo) {
  // IPv6 comes without the brackets a URL needs. The last entry is a private IPv4 address mapped
  // into IPv6, so its verdict has to come from the embedded 10.0.0.1.
  for (const char* inside : {"127.0.0.1", "::1", "10.1.2.3", "fe80::1", "::ffff:10.0.0.1"}) {
    EXPECT_TRUE(is_inside_host(inside)) << inside;
  }
  // A plain name does not show where it leads, so it counts as outside here. A name that resolves
  // to an inside address has to be caught by judging the connected address as well.
  for (const char* outside : {"93.184.216.34", "2606:2800:220:1::1", "example.org"}) {
    EXPECT_FALSE(is_inside_host(outside)) << outside;
  }
}

}  // namespace
}  // namespace velmora

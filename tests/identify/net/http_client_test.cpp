/*
 * Runs http_request against a scripted loopback server and checks both ends: the requests the
 * server recorded and the outcome the caller got back. The handler passed to FakeHttpServer picks
 * the reply from the request path, and server.requests() gives the record afterwards. An outcome
 * is read in two layers: ok() tells whether the exchange finished, while response.status holds the
 * final answer's code, so a 503 that arrived whole is still ok. A failed exchange carries a kind,
 * such as connect or transfer.
 */
#include <gtest/gtest.h>

#include "fake_http.h"
#include "identify/net/http_client.h"

namespace velmora {
namespace {

using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

std::string text_of(const std::vector<uint8_t>& body) {
  return {body.begin(), body.end()};
}

TEST(HttpClient, SendsUserAgentAndEncodedQuery) {
  FakeHttpServer server([](const FakeRequest&) { return FakeResponse{200, "OK", "{}", {}}; });
  auto client = make_http_client();
  ASSERT_TRUE(client.ok());
  auto out = http_request(*client, server.base_url() + "/v2/lookup",
                          {{"client", "k&y"}, {"meta", "recordings releases"}, {"q", "Beyoncé/ä"}},
                          kMaxAnswerBytes);
  ASSERT_TRUE(out.ok()) << out.failure.message;
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(text_of(out.response.body), "{}");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v2/lookup");
  // Pairs keep their order. The & inside a value becomes %26 so that it cannot start a new pair, a
  // space becomes +, and é goes out as its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(reqs[0].query, "client=k%26y&meta=recordings+releases&q=Beyonc%C3%A9%2F%C3%A4");
  EXPECT_EQ(reqs[0].headers.at("user-agent"), "Velmora/0.1.0 ( contacto@velmora.app )");
}

TEST(HttpClient, FollowsRedirectsAndKeepsTheFinalStatusLine) {
  FakeHttpServer server([](const FakeRequest& r) {
    if (r.path == "/front")
      return FakeResponse{307, "Temporary Redirect", "", {{"Location", "/image.jpg"}}};
    if (r.path == "/image.jpg")
      return FakeResponse{200, "OK", "JPEG", {{"Content-Type", "image/jpeg"}}};
    return FakeResponse{503, "Service Unavailable", "", {}};
  });
  auto client = make_http_client();
  auto out = http_request(*client, server.base_url() + "/front", {}, kMaxAnswerBytes);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(text_of(out.response.body), "JPEG");
  EXPECT_EQ(out.response.content_type, "image/jpeg");

  // /other falls through to the handler's 503. The body limit can be 0 because the answer to a
  // HEAD request has no body.
  auto busy = http_request(*client, server.base_url() + "/other", {}, 0, /*head=*/true);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy.response.status, 503);
  EXPECT_EQ(busy.response.reason, "Service Unavailable");
  EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST(HttpClient, RefusesRedirectsToOtherSchemes) {
  FakeHttpServer server([](const FakeRequest&) {
    return FakeResponse{302, "Found", "", {{"Location", "file:///etc/passwd"}}};
  });
  auto client = make_http_client();
  auto out = http_request(*client, server.base_url() + "/x", {}, kMaxAnswerBytes);
  EXPECT_FALSE(out.ok());
}

TEST(HttpClient, FailuresKeepTheStatusOnlyOfAFinalAnswer) {
  // Nothing listens on this port, so following /moved fails to connect after a complete 302 has
  // already come in.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x";
  FakeHttpServer server([&](const FakeRequest& r) {
    if (r.path == "/moved") return FakeResponse{302, "Found", "", {{"Location", closed}}};
    FakeResponse cut{200, "OK", "{\"a\":", {}};
    // The reply promises 100 bytes and carries 5, so the transfer breaks off after the status line
    // has been read.
    cut.declared_length = 100;
    return cut;
  });
  auto client = make_http_client();
  auto moved = http_request(*client, server.base_url() + "/moved", {}, kMaxAnswerBytes);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.response.status, 0) << "a redirect's status is no answer";
  EXPECT_EQ(moved.failure.kind, HttpFailure::connect);

  auto cut = http_request(*client, server.base_url() + "/cut", {}, kMaxAnswerBytes);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.response.status, 200) << "the answer arrived; its body did not";
  EXPECT_EQ(cut.failure.kind, HttpFailure::transfer);
  // The 5 bytes that did arrive are not handed on as if they were a body.
  EXPECT_TRUE(cut.response.body.empty());
}

TEST(HttpClient, ClosedPortIsAConnectFailure) {
  auto client = make_http_client();
  auto out = http_request(*client, "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/",
                          {}, kMaxAnswerBytes);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure.kind, HttpFailure::connect);
  EXPECT_FALSE(out.failure.message.empty());
}

}  // namespace
}  // namespace velmora

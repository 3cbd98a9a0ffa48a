#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the web clients. It answers each
// request through a handler and records what it was asked; no test reaches the internet.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

struct FakeRequest {
  std::string method;
  std::string target;  // path with its query, as sent
  std::string path;
  std::string query;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct FakeResponse {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // After `body`, `chunk` is sent `chunks` times, `pause` apart: a long or trickling
  // body that the server never holds whole.
  std::string chunk = {};
  size_t chunks = 0;
  std::chrono::milliseconds pause{0};
  // A length other than what is sent (a body cut short), or none at all, so that
  // the body ends when the connection closes.
  std::optional<size_t> declared_length = {};
  bool omit_length = false;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;
  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<FakeRequest> requests();
  // Bytes of bodies that reached the socket, all answers together.
  size_t body_bytes_sent() const { return body_bytes_sent_; }

 private:
  void serve();
  void answer(int fd);
  bool send_all(int fd, const std::string& bytes);
  void send_body(int fd, const FakeResponse& res);

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> body_bytes_sent_{0};
  std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  std::thread thread_;
};

// Answers every connection with the same bytes at once, without reading the request:
// to a TLS client, a handshake that fails. With `hold`, reads the request first and
// keeps the connection open, silent, that long after the bytes.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string reply, std::chrono::milliseconds hold = {});
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  uint16_t port() const { return port_; }
  size_t connections() const { return connections_; }

 private:
  std::string reply_;
  std::chrono::milliseconds hold_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connections_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t closed_port();

}  // namespace velmora::test

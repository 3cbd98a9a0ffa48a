#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the web clients. It answers each
// request through a handler and records what it was asked; no test reaches the internet.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

 private:
  void serve();
  void answer(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t closed_port();

}  // namespace velmora::test

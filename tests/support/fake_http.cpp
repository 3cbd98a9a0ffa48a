/*
 * Serves prepared HTTP answers, or fixed raw bytes, from loopback sockets, with one background
 * thread per server. That thread waits for connections in short turns so that it notices the stop
 * flag, and finishes one connection before accepting the next. An HTTP connection has its head
 * read and parsed and its request recorded before the handler runs and the answer is sent. The
 * recorded requests are guarded by a mutex; the counters and the stop flag are atomic.
 */
#include "fake_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

namespace {

int listen_on_loopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays 0, so the kernel picks a free one and several servers can run side by side;
  // getsockname below reads back its choice.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// Up to the blank line; none when the client goes quiet or away first.
std::optional<std::string> read_request_head(int fd) {
  std::string head;
  char buf[4096];
  // The whole head is searched after each read, because the blank line may arrive split over two
  // reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The 2 seconds limit each wait, not the whole head. They keep a silent client from blocking
    // the server's only thread, and with it the join in the destructor.
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

}  // namespace

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns.
  listen_fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  stop_ = true;
  // Joined before the socket is closed, so the thread never polls a closed descriptor.
  thread_.join();
  ::close(listen_fd_);
}

std::vector<FakeRequest> FakeHttpServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeHttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void FakeHttpServer::answer(int fd) {
  const auto read = read_request_head(fd);
  if (!read) return;
  const std::string& head = *read;
  FakeRequest req;
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.find(' ', sp1 + 1);
  req.method = first.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4: "/a?b=1".
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  const size_t q = req.target.find('?');
  // Without a '?', q is npos and the path is the whole target.
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  for (size_t pos = line_end + 2; pos < head.size();) {
    const size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      // A header sent twice keeps its last value.
      req.headers[lower(line.substr(0, colon))] = line.substr(v);
    }
    pos = end + 2;
  }
  {
    // Recorded before the answer goes out, so a client that has its reply finds its request in the
    // list. The lock is released before the handler runs, so a handler may call requests().
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req);
  }
  const FakeResponse res = handler_(req);
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  // A 10-byte body with 3 chunks of 4 bytes declares 22, unless the test sets another length.
  const size_t length =
      res.declared_length.value_or(res.body.size() + res.chunk.size() * res.chunks);
  if (!res.omit_length) out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += "Connection: close\r\n\r\n";
  // HEAD gets the same headers, length included, but no body.
  if (!send_all(fd, out) || req.method == "HEAD") return;
  send_body(fd, res);
}

bool FakeHttpServer::send_all(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Stops at the first failed send: the client has gone.
void FakeHttpServer::send_body(int fd, const FakeResponse& res) {
  if (!send_all(fd, res.body)) return;
  body_bytes_sent_ += res.body.size();
  // Checking stop_ lets the destructor cut a long body short after the current chunk.
  for (size_t i = 0; i < res.chunks && !stop_; ++i) {
    if (res.pause.count() > 0) std::this_thread::sleep_for(res.pause);
    if (!send_all(fd, res.chunk)) return;
    body_bytes_sent_ += res.chunk.size();
  }
}

RawReplyServer::RawReplyServer(std::string reply, std::chrono::milliseconds hold)
    : reply_(std::move(reply)), hold_(hold) {
  listen_fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      // The result is ignored: the reply goes out even when no full head came.
      if (hold_.count() > 0) (void)read_request_head(fd);
      (void)::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      if (hold_.count() > 0) std::this_thread::sleep_for(hold_);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  });
}

RawReplyServer::~RawReplyServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

uint16_t closed_port() {
  uint16_t port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace velmora::test

#include "identify/net/web_request.h"

#include <chrono>

#include "naming/utf8.h"
#include "state/guarded.h"

namespace velmora {

namespace {

constexpr int kMaxRetries = 3;
constexpr std::chrono::milliseconds kRetryStep{1500};

enum class Verdict { answer, not_found, retry, refuse };

Verdict judge_status(long status, bool accept_400) {
  if (status >= 200 && status <= 299) return Verdict::answer;
  if (status == 400 && accept_400) return Verdict::answer;
  if (status == 404) return Verdict::not_found;
  if (status == 429 || (status >= 500 && status <= 599)) return Verdict::retry;
  return Verdict::refuse;
}

bool passing_failure(HttpFailure kind) {
  return kind == HttpFailure::timeout || kind == HttpFailure::connect ||
         kind == HttpFailure::transfer;
}

}  // namespace

NetResult<HttpResponse> get_with_retry(const HttpClient& client, const std::string& service,
                                       const std::string& url, const QueryPairs& pairs,
                                       bool accept_400, const NetClock& clock) {
  for (int attempt = 0;;) {
    HttpOutcome out = http_request(client, url, pairs);
    if (!out.ok()) {
      // A request that cannot be built or a broken redirect will not mend itself.
      if (!passing_failure(out.failure.kind)) return net_busy(service);
    } else {
      switch (judge_status(out.response.status, accept_400)) {
        case Verdict::answer:
          return std::move(out.response);
        case Verdict::not_found:
          return net_not_found();
        case Verdict::refuse:
          return net_other(service + " respondió " + status_text(out.response.status));
        case Verdict::retry:
          break;
      }
    }
    if (++attempt > kMaxRetries) return net_busy(service);
    check_no_state_locks("a wait between retries");
    clock.sleep(kRetryStep * attempt);
  }
}

NetResult<std::string> get_text(const HttpClient& client, const std::string& service,
                                const std::string& url, const QueryPairs& pairs,
                                const NetClock& clock) {
  auto answer = get_with_retry(client, service, url, pairs, false, clock);
  if (!answer) return answer.error();
  return utf8_lossy(std::move(answer->body));
}

std::string path_segment(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string utf8_lossy(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, next_scalar(bytes, pos));
  return out;
}

}  // namespace velmora

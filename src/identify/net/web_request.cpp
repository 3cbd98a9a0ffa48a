/*
 * Runs a GET until it yields an answer, a final failure or no tries left. Each attempt first
 * passes the gate, if there is one, then goes through http_request, and judge_attempt turns the
 * outcome into a result or an empty Attempt, which means try again. get_text builds on that loop
 * and adds the body check and the conversion to UTF-8.
 */
#include "identify/net/web_request.h"

#include <chrono>
#include <optional>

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
  // Too many requests and server errors may pass, so they are retried; whatever falls through,
  // such as 403 or a leftover 3xx, is final.
  if (status == 429 || (status >= 500 && status <= 599)) return Verdict::retry;
  return Verdict::refuse;
}

bool passing_failure(HttpFailure kind) {
  return kind == HttpFailure::timeout || kind == HttpFailure::connect ||
         kind == HttpFailure::transfer;
}

// What one attempt came to: an answer, a final failure, or a reason to try again.
struct Attempt {
  std::optional<NetResult<HttpResponse>> result;  // none: retry
};

Attempt judge_attempt(HttpOutcome out, const WebGet& get) {
  // No final status line: the request failed on its way. An interim 1xx alone is
  // no answer either, however the connection ended after it.
  if (out.response.status < 200) {
    if (out.response.status >= 100 || passing_failure(out.failure.kind)) return {};
    // A request that cannot be built or a broken redirect will not mend itself.
    return {net_busy(get.service)};
  }
  // The status is judged before the body, so a 503 whose body was cut short is still retried and a
  // 404 stays not found.
  switch (judge_status(out.response.status, get.accept_400)) {
    case Verdict::answer:
      break;
    case Verdict::not_found:
      return {net_not_found()};
    case Verdict::refuse:
      return {net_other(get.service + " respondió " + status_text(out.response.status))};
    case Verdict::retry:
      return {};
  }
  if (out.failure.kind == HttpFailure::too_large && !out.ok()) {
    return {net_other("Respuesta demasiado grande de " + get.service + ".")};
  }
  // The status was good but the body broke off: the answer is returned with the fault noted, not
  // retried.
  if (!out.ok()) out.response.body_fault = out.failure.message;
  return {std::move(out.response)};
}

}  // namespace

NetResult<HttpResponse> get_with_retry(const HttpClient& client, const WebGet& get,
                                       const NetClock& clock) {
  for (int attempt = 0;;) {
    if (get.gate) wait_turn(*get.gate, get.interval, clock);
    Attempt done = judge_attempt(http_request(client, get.url, get.pairs, get.max_body), get);
    if (done.result) return std::move(*done.result);
    // The count rises before the test, so failures 1 to 3 sleep 1.5 s, 3 s and 4.5 s, and the
    // fourth returns busy without sleeping.
    if (++attempt > kMaxRetries) return net_busy(get.service);
    check_no_state_locks("a wait between retries");
    clock.sleep(kRetryStep * attempt);
  }
}

NetResult<std::string> get_text(const HttpClient& client, const WebGet& get,
                                const NetClock& clock) {
  auto answer = get_with_retry(client, get, clock);
  if (!answer) return answer.error();
  if (!answer->body_fault.empty()) {
    return net_other("Respuesta inesperada de " + get.service + ": " + answer->body_fault);
  }
  return utf8_lossy(std::move(answer->body));
}

std::string path_segment(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 is a valid index: 0xC3 becomes
  // "%C3" and "a/b" becomes "a%2Fb".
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

std::string utf8_lossy(std::vector<uint8_t> bytes) {
  return utf8_lossy(std::string(bytes.begin(), bytes.end()));
}

std::string utf8_lossy(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  // The loop has no step of its own: next_scalar must move pos forward.
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, next_scalar(bytes, pos));
  return out;
}

}  // namespace velmora

/*
 * Performs HTTP GET and HEAD requests with libcurl, capping the body size and following redirects
 * itself. http_request sets up a fresh easy handle whose callbacks fill the response, and
 * perform_following runs it once per hop under one deadline, with RedirectGuard carrying what the
 * address check needs from hop to hop. Connections, DNS answers and TLS sessions outlive a request
 * in HttpShared, behind its own locks. A client has to come from make_http_client, since
 * http_request uses its share without checking for one.
 */
#include "identify/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "identify/net/redirect_rule.h"

namespace velmora {

// Has to stay at one address, since libcurl keeps a raw pointer to it for the lock callbacks. The
// destructor's body runs before the members are destroyed, so the mutexes still exist while
// curl_share_cleanup may use them.
struct HttpShared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  ~HttpShared() {
    if (share) curl_share_cleanup(share);
  }
};

namespace {

// The access mode is ignored, so shared reads lock exclusively too; each kind of data has its own
// mutex.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpShared*>(user)->locks[static_cast<size_t>(data)].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpShared*>(user)->locks[static_cast<size_t>(data)].unlock();
}

struct BodySink {
  CURL* curl;
  std::vector<uint8_t>& body;
  size_t limit;
  bool over = false;
};

// Counts what libcurl hands over, which is after decompression; answering short of
// the length ends the transfer, so an oversized or inflating body stops at its cap.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  // Subtracting avoids an overflowing sum, and can't wrap because the body is never larger than
  // the limit. With a limit of 100 and 90 bytes held, 10 more pass and 11 stop the transfer.
  if (n > sink->limit - sink->body.size()) {
    sink->over = true;
    return 0;
  }
  std::vector<uint8_t>& body = sink->body;
  if (body.empty()) {
    curl_off_t length = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The length is -1 when undeclared, and for a compressed body it is the packed size, so it
    // serves only as a first guess.
    if (length > 0 && static_cast<uint64_t>(length) <= sink->limit) {
      body.reserve(static_cast<size_t>(length));
    }
  }
  // Grown by doubling, but never past the cap: a body near it is held once.
  if (body.size() + n > body.capacity()) {
    // With a limit of 100, a full buffer of 60 bytes and 10 arriving, doubling asks for 120 and
    // the cap makes it 100. The check at the top ensures that the new bytes fit.
    body.reserve(std::min(sink->limit, std::max(body.capacity() * 2, body.size() + n)));
  }
  body.insert(body.end(), data, data + n);
  return n;
}

// Keeps the phrase of the last status line (a redirect's answer comes first).
size_t collect_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto* reason = static_cast<std::string*>(user);
    // Cleared at each status line, so the phrase of an earlier hop can't survive into the final
    // answer.
    reason->clear();
    const size_t code = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the phrase starts after the second space. HTTP/2 has no phrase,
    // which leaves reason empty for standard_reason to fill in.
    const size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) {
      std::string_view rest = line.substr(phrase + 1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
      *reason = rest;
    }
  }
  return size * count;
}

const char* standard_reason(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

HttpFailure failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    // The TLS handshake is part of connecting.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailure::connect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::transfer;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::too_large;
    // Also covers the write error caused by collect_body stopping early, which http_request
    // reports as too_large by way of the over flag.
    default:
      return HttpFailure::other;
  }
}

constexpr long kMaxRedirects = 10;

// Where a redirect leads, when the answer is one. Followed here rather than by the
// library, so that each step is judged before anything is sent there.
const char* redirect_target(CURL* curl, long status) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return nullptr;
  }
  // Stays null when the answer has no Location, and then even a 301 counts as the final answer.
  // The string belongs to the handle and has to be copied before the next transfer.
  char* target = nullptr;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
  return target;
}

// Through a proxy, the address connected to is the proxy's and tells nothing of the host.
bool proxy_in_environment() {
  // HTTP_PROXY in capitals is not listed because libcurl ignores it; a variable set to nothing
  // counts as unset.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// After a redirect from outside, the address actually reached is judged too: a name
// may lead inside as well as an address may.
struct RedirectGuard {
  bool judge_addresses = !proxy_in_environment();
  bool redirected = false;
  // True when the address that sent the latest redirect was itself inside; such a hop may reach an
  // inside address.
  bool from_inside = false;
  bool refused = false;
};

// libcurl calls this once connected but before it sends the request, so a refused target receives
// no request. The first request passes whatever its address, since only redirected ones are
// judged.
int judge_address(void* user, char* primary_ip, char*, int, int) {
  auto* guard = static_cast<RedirectGuard*>(user);
  if (guard->redirected && guard->judge_addresses && !guard->from_inside &&
      is_inside_host(primary_ip)) {
    guard->refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Sends the request and follows its redirects, each judged before anything is sent
// where it leads; the time-out covers them all.
CURLcode perform_following(CURL* curl, std::string url, long timeout_ms, RedirectGuard& guard,
                           HttpResponse& response) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (long followed = 0;; ++followed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // At least 1 even when the deadline has passed, because libcurl takes 0 to mean no time-out.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(1, left.count()));
    // collect_body measures new data against what is held, so a redirect's own body has to go
    // before the next hop.
    response.body.clear();
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    const char* next = rc == CURLE_OK ? redirect_target(curl, response.status) : nullptr;
    if (!next) return rc;
    // The first request runs with followed at 0, so up to 10 redirects are taken and an eleventh
    // is refused.
    if (followed == kMaxRedirects || !may_follow_redirect(url, next)) {
      guard.refused = true;
      return rc;
    }
    // Judged by the address being left, so this has to come before url takes the new one.
    guard.from_inside = is_inside_url(url);
    guard.redirected = true;
    url = next;
  }
}

void global_init() {
  // Clients may be made on several threads, and libcurl's global set-up should run once, before
  // any other use of it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string user_agent() {
  return std::string("Velmora/0.1.0 ( ") + kContactAddress + " )";
}

Result<HttpClient> make_http_client() {
  global_init();
  auto shared = std::make_shared<HttpShared>();
  shared->share = curl_share_init();
  if (!shared->share) return err("no se pudo crear el cliente HTTP");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      // Returning here drops the last owner of shared, whose destructor frees the share.
      return err("no se pudo crear el cliente HTTP");
    }
  }
  HttpClient client;
  client.shared = std::move(shared);
  return client;
}

std::string form_encode(const QueryPairs& query) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto encode = [](const std::string& s) {
    std::string out;
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 127 too: é is
    // the bytes C3 A9 and comes out as %C3%A9.
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0x0F];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : query) {
    if (!out.empty()) out += '&';
    out += encode(k) + '=' + encode(v);
  }
  return out;
}

HttpOutcome http_request(const HttpClient& client, const std::string& url, const QueryPairs& query,
                         size_t max_body, bool head) {
  HttpOutcome out;
  CURL* curl = curl_easy_init();
  if (!curl) {
    out.failure = {HttpFailure::other, "no se pudo preparar la petición HTTP"};
    return out;
  }
  std::string full = url;
  // An address that already carries a query gets the new pairs after "&", otherwise after "?".
  if (!query.empty()) full += (url.find('?') == std::string::npos ? "?" : "&") + form_encode(query);
  const std::string agent = user_agent();
  char error_text[CURL_ERROR_SIZE] = {};
  BodySink sink{curl, out.response.body, max_body};
  RedirectGuard guard;

  curl_easy_setopt(curl, CURLOPT_SHARE, client.shared->share);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // A declared length over the cap is refused before any of the body is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.response.reason);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, judge_address);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_slist* resolve = nullptr;
  for (const std::string& entry : client.resolve)
    resolve = curl_slist_append(resolve, entry.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);

  const CURLcode rc = perform_following(curl, full, client.timeout_ms, guard, out.response);
  if (guard.refused) {
    out.failure = {HttpFailure::other, "redirección no seguida"};
  } else if (rc != CURLE_OK) {
    const HttpFailure kind = sink.over ? HttpFailure::too_large : failure_kind(rc);
    out.failure = {kind, error_text[0] ? error_text : curl_easy_strerror(rc)};
  }
  if (!out.ok()) {
    // A failure keeps no partial body and gives its memory back, but a status such as 200 stays
    // when the transfer broke off after it.
    out.response.body.clear();
    out.response.body.shrink_to_fit();
    // A redirect's status is no answer: the failure came on the way to the final one.
    if (out.response.status >= 300 && out.response.status <= 399) out.response.status = 0;
  }
  if (out.response.status != 0) {
    const char* type = nullptr;
    // The text belongs to the handle, so it is copied before the clean-up below.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) out.response.content_type = type;
    if (out.response.reason.empty()) out.response.reason = standard_reason(out.response.status);
  }
  curl_easy_cleanup(curl);
  // Freed after the handle, which refers to the list until its own clean-up.
  curl_slist_free_all(resolve);
  return out;
}

}  // namespace velmora

/*
 * Decides whether a redirect may be followed from the two addresses alone, without looking any
 * name up. libcurl's URL parser splits each address into scheme and host. The host is then tried
 * as IPv6, as IPv4 and last as a localhost name, and numeric addresses are held against fixed
 * ranges. An address that does not parse refuses the redirect. The functions share no mutable
 * state.
 */
#include "identify/net/redirect_rule.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

namespace {

struct Range4 {
  uint32_t network;
  int bits;
};

// Addresses that reach this machine or its own network.
constexpr Range4 kInside4[] = {
    {0x00000000, 8},   // "this network": 0.0.0.0 reaches this machine
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared: the provider's network or a private overlay
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0A80000, 16},  // private
};

bool is_inside_v4(uint32_t address) {
  for (const Range4& r : kInside4) {
    const uint32_t mask = r.bits == 0 ? 0 : ~uint32_t{0} << (32 - r.bits);
    if ((address & mask) == r.network) return true;
  }
  return false;
}

bool is_inside_v6(const in6_addr& a) {
  const auto* b = a.s6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local
  if ((b[0] & 0xFE) == 0xFC) return true;                  // unique local
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    return is_inside_v4(uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 |
                        b[15]);
  }
  return false;
}

bool is_localhost_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  constexpr std::string_view kName = "localhost";
  if (name.size() < kName.size()) return false;
  const std::string_view tail = name.substr(name.size() - kName.size());
  const bool named = strncasecmp(tail.data(), kName.data(), kName.size()) == 0;
  // The tail must be the whole name or follow a dot: "api.localhost" counts, "notlocalhost" does
  // not.
  return named && (name.size() == kName.size() || name[name.size() - kName.size() - 1] == '.');
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> url_parts(std::string_view url) {
  CURLU* parsed = curl_url();
  if (!parsed) return std::nullopt;
  std::optional<UrlParts> out;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    // The strings are copied here, before curl_free releases libcurl's own; a pointer still null
    // is fine to free.
    out = UrlParts{scheme, host};
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return out;
}

}  // namespace

bool is_inside_host(std::string_view host) {
  // inet_pton does not take the brackets a URL puts around IPv6.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string text(host);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return is_inside_v6(v6);
  // The forms a resolver takes as an address too, such as 127.1 or 2130706433.
  in_addr v4{};
  if (inet_aton(text.c_str(), &v4) != 0) return is_inside_v4(ntohl(v4.s_addr));
  return is_localhost_name(host);
}

bool is_inside_url(std::string_view url) {
  const auto parts = url_parts(url);
  return parts && is_inside_host(parts->host);
}

bool may_follow_redirect(std::string_view from_url, std::string_view to_url) {
  const auto from = url_parts(from_url);
  const auto to = url_parts(to_url);
  if (!from || !to) return false;
  if (to->scheme != "http" && to->scheme != "https") return false;
  if (from->scheme == "https" && to->scheme == "http") return false;
  // A start inside may go anywhere; a start outside may only go to another host outside.
  return is_inside_host(from->host) || !is_inside_host(to->host);
}

}  // namespace velmora

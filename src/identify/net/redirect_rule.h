#pragma once
// Which redirects a web request follows: never from https to http, nor from a host
// outside this machine and its network to one inside it (loopback, link-local or a
// private range), so that an answer cannot send requests into the user's network. A
// service inside, such as a test's stand-in on loopback, may redirect within it.

#include <string_view>

namespace velmora {

// A host as a URL writes it (a name, an IPv4 address or a bracketed IPv6 one) or an
// address as connected to. Of names only localhost is known to be inside.
bool is_inside_host(std::string_view host);

// Whether the host of an absolute address is inside; false when it does not read.
bool is_inside_url(std::string_view url);

// Whether a redirect from one absolute http or https address to another may be followed.
bool may_follow_redirect(std::string_view from_url, std::string_view to_url);

}  // namespace velmora

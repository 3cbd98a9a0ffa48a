#pragma once
// The web layer's one failure type and the value-or-failure record its calls return.

#include <string>
#include <utility>

#include "state/result.h"

namespace velmora {

enum class NetErrorKind { busy, not_found, other };

struct NetError {
  NetErrorKind kind = NetErrorKind::other;
  std::string text;  // busy: the service's name; other: the finished message
};

inline NetError net_busy(std::string service) {
  return {NetErrorKind::busy, std::move(service)};
}
inline NetError net_not_found() {
  return {NetErrorKind::not_found, {}};
}
inline NetError net_other(std::string text) {
  return {NetErrorKind::other, std::move(text)};
}

// The user text of a failure.
std::string net_error_text(const NetError& error);

// "503 Service Unavailable": the code and its standard reason phrase.
std::string status_text(long status);

template <class T>
using NetResult = Expected<T, NetError>;

}  // namespace velmora

#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).

#include <cstdint>
#include <span>
#include <string>

namespace velmora {

std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace velmora

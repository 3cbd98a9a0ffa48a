/*
 * Draws 16 bytes from getrandom, marks them as a version-4 UUID and prints them as hex, with or
 * without hyphens.
 */
#include "state/ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

Result<std::array<unsigned char, 16>> uuid_bytes() {
  std::array<unsigned char, 16> b{};
  size_t got = 0;
  while (got < b.size()) {
    // A call may return fewer bytes than asked or be interrupted by a signal, so the loop asks for
    // the remainder until all 16 are filled.
    const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::string("no se pudo obtener un número aleatorio: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  // Sets version 4 and the variant bits 10: 0xFF becomes 0x4F here and 0xBF in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return b;
}

std::string hex(const std::array<unsigned char, 16>& b, bool hyphens) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

}  // namespace

Result<std::string> new_uuid() {
  auto b = uuid_bytes();
  if (!b) return Error{b.error()};
  return hex(*b, true);
}

Result<std::string> new_hex_id() {
  auto b = uuid_bytes();
  if (!b) return Error{b.error()};
  return hex(*b, false);
}

}  // namespace velmora

#pragma once
// Identifiers from the kernel's random source. A failed source is reported, never
// replaced by weaker randomness.

#include <string>

#include "state/result.h"

namespace velmora {

// A version-4 UUID, 36 lower-case characters with hyphens: track ids.
Result<std::string> new_uuid();
// A version-4 UUID as 32 lower-case hex digits: batch ids and temporary names.
Result<std::string> new_hex_id();

}  // namespace velmora

/*
 * Compares base64_encode with known pairs that cover empty input, each padding length and the two
 * non-alphanumeric digits.
 */
#include <gtest/gtest.h>

#include "state/base64.h"

namespace velmora {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    // Bytes FB FF split into the six-bit values 62, 63 and 60, giving "+/8" and one "=".
    const std::vector<uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(base64_encode(bytes), out) << in;
  }
}

}  // namespace
}  // namespace velmora

/*
 * Pins the JSON text that fingerprint_json writes and what parse_fingerprint accepts back. Exact
 * strings fix the field order and number format, a round trip shows that no precision is lost, and
 * a table separates readable from rejected input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "identify/fingerprint/fingerprint.h"

namespace velmora {
namespace {

TEST(FingerprintJson, CompactFormInOrderWithShortestNumbers) {
  // 4294967295 is the largest 32-bit item and must not turn negative; 240.0 is written without a
  // fraction.
  Fingerprint fp{{1, 4294967295u}, "AQ-_", 240.0, Features{127.4f, "F#m"}};
  EXPECT_EQ(
      fingerprint_json(fp),
      R"({"raw":[1,4294967295],"compressed":"AQ-_","duration_secs":240,"features":{"bpm":127.4,"key":"F#m"}})");
  fp.duration_secs = 10.056;
  // JSON has no NaN or infinity, so both are written as null, just like an absent value.
  fp.features = Features{std::nanf(""), std::nullopt};
  EXPECT_EQ(
      fingerprint_json(fp),
      R"({"raw":[1,4294967295],"compressed":"AQ-_","duration_secs":10.056,"features":{"bpm":null,"key":null}})");
  fp.duration_secs = INFINITY;
  fp.features.reset();
  EXPECT_EQ(fingerprint_json(fp),
            R"({"raw":[1,4294967295],"compressed":"AQ-_","duration_secs":null,"features":null})");
}

TEST(FingerprintJson, RoundTrip) {
  // 3.0000000000000004 is the next double above 3, so it survives only if enough digits are
  // written.
  const Fingerprint fp{{7, 8, 9}, "AQAA", 3.0000000000000004, Features{119.6f, "Db"}};
  const auto back = parse_fingerprint(fingerprint_json(fp));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->raw, fp.raw);
  EXPECT_EQ(back->compressed, fp.compressed);
  EXPECT_EQ(back->duration_secs, fp.duration_secs);
  EXPECT_EQ(back->features->bpm, fp.features->bpm);
  EXPECT_EQ(back->features->key, fp.features->key);
}

TEST(FingerprintJson, Reading) {
  struct Case {
    const char* text;
    bool reads;
  };
  // Order and unknown fields do not matter, but raw and compressed are required. Items must be
  // whole and fit 32 unsigned bits, so -2 and 4294967296 are refused; optional fields of the wrong
  // type reject the whole text.
  const Case cases[] = {
      {R"({"raw":[1,2],"compressed":"AQ"})", true},
      {R"({"compressed":"AQ","extra":{"x":1},"raw":[1,2],"features":{}})", true},
      {R"({"raw":[1,2],"compressed":"AQ","duration_secs":null,"features":{"bpm":null}})", true},
      {R"({"raw":[1,2]})", false},
      {R"({"compressed":"AQ"})", false},
      {R"({"raw":[1,2],"compressed":"AQ"} trailing)", false},
      {R"({"raw":[1,-2],"compressed":"AQ"})", false},
      {R"({"raw":[1,4294967296],"compressed":"AQ"})", false},
      {R"({"raw":[1.5],"compressed":"AQ"})", false},
      {R"({"raw":[1],"compressed":"AQ","duration_secs":"long"})", false},
      {R"({"raw":[1],"compressed":"AQ","features":{"key":3}})", false},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_fingerprint(c.text).has_value(), c.reads) << c.text;
  const auto minimal = parse_fingerprint(R"({"raw":[1,2],"compressed":"AQ"})");
  EXPECT_EQ(minimal->duration_secs, std::nullopt);
  EXPECT_FALSE(minimal->features);
}

}  // namespace
}  // namespace velmora

/*
 * Compares the readings of a parse with a list of expected ones, in order and with equal counts,
 * and labels each failure with the caller's text and the index of the reading.
 */
#pragma once
// Expected readings, compared field by field so a failure names what differs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming/name_reading.h"

namespace velmora::test {

struct Expected {
  std::string explanation;
  OptText artist, title, featured, version, remixer;
  float score;
};

inline void expect_readings(const FileNameParse& got, const std::vector<Expected>& want,
                            const std::string& what) {
  // Equal sizes make the indexing below valid. A failed ASSERT returns only from this function, so
  // the calling test goes on.
  ASSERT_EQ(got.readings.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const NameReading& r = got.readings[i];
    const Expected& e = want[i];
    const std::string at = what + " #" + std::to_string(i);
    EXPECT_EQ(r.explanation, e.explanation) << at;
    EXPECT_EQ(r.artist, e.artist) << at;
    EXPECT_EQ(r.title, e.title) << at;
    EXPECT_EQ(r.featured, e.featured) << at;
    EXPECT_EQ(r.version, e.version) << at;
    EXPECT_EQ(r.remixer, e.remixer) << at;
    EXPECT_FLOAT_EQ(r.score, e.score) << at;
  }
}

}  // namespace velmora::test

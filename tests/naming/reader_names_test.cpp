/*
 * Runs parse_file_name over a table of download names kept in a fixture file and checks the
 * cleaned name and the first reading of each. A line becomes a Row by splitting on tabs, and an
 * empty optional cell is compared as a missing value, not as an empty string.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "naming/file_name_reader.h"

namespace velmora {
namespace {

// One realistic download name per line with its expected cleaned name and best reading.
struct Row {
  std::string name, cleaned;
  OptText artist, title, featured, version, remixer;
  float score = 0;
};

OptText field(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<Row> read_rows() {
  std::ifstream in(test::fixture("naming/reader_names.tsv"));
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    // std::getline yields no cell after a final tab, so short lines are padded to eight cells
    // before they are indexed. The score has to be filled in, since std::stof throws on an empty
    // string.
    f.resize(8);
    rows.push_back({f[0], f[1], field(f[2]), field(f[3]), field(f[4]), field(f[5]), field(f[6]),
                    std::stof(f[7])});
  }
  return rows;
}

TEST(ReaderNames, BestReadings) {
  const std::vector<Row> rows = read_rows();
  // A fixture that cannot be opened yields no rows, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(rows.size(), 100u);
  for (const Row& row : rows) {
    const FileNameParse r = parse_file_name(row.name);
    ASSERT_FALSE(r.readings.empty()) << row.name;
    const NameReading& best = r.readings.front();
    EXPECT_EQ(r.cleaned, row.cleaned) << row.name;
    EXPECT_EQ(best.artist, row.artist) << row.name;
    EXPECT_EQ(best.title, row.title) << row.name;
    EXPECT_EQ(best.featured, row.featured) << row.name;
    EXPECT_EQ(best.version, row.version) << row.name;
    EXPECT_EQ(best.remixer, row.remixer) << row.name;
    EXPECT_FLOAT_EQ(best.score, row.score) << row.name;
  }
}

}  // namespace
}  // namespace velmora

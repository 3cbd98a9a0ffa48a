// The stream TagLib reads and writes through serves small reads from a window of the
// file: every read, after any mix of writes, must give what the file holds then.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "commands_session/tags/tag_stream.h"
#include "harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_string(const TagLib::ByteVector& v) {
  return {v.data(), v.size()};
}

// One step against the stream and against a plain copy of the file's bytes.
struct Step {
  enum Kind { read, write, insert, remove, truncate } kind;
  long at;
  long size;  // bytes to read, write or insert; for an insert also what it replaces
  long replace = 0;
};

TEST(TagStream, ReadsSeeTheFileAsItIsAfterEveryWrite) {
  // Smaller and larger than the window, across its edges, backwards from the end as
  // TagLib looks for trailing tags, and the same places again after each change.
  constexpr long kSize = 200 * 1024;
  const Step steps[] = {
      {Step::read, 0, 10},
      {Step::read, 10, 3000},
      {Step::read, 60000, 8000},
      {Step::read, kSize - 128, 128},
      {Step::read, kSize - 160, 32},
      {Step::read, kSize - 10, 100},
      {Step::read, 1000, 100 * 1024},
      {Step::read, 5, 20},
      {Step::write, 12, 40},
      {Step::read, 10, 100},
      {Step::read, kSize - 128, 128},
      {Step::insert, 100, 5000, 300},
      {Step::read, 90, 6000},
      {Step::read, kSize - 128, 128},
      {Step::insert, 50, 10, 4000},
      {Step::read, 40, 9000},
      {Step::read, kSize - 200, 300},
      {Step::read, 60000, 100},
      {Step::remove, 70000, 90000},
      {Step::read, 60000, 20000},
      {Step::read, 0, 64 * 1024},
      {Step::read, 29000, 2000},
      {Step::truncate, 30000, 0},
      {Step::read, 29000, 4000},
      {Step::read, 0, 16},
      {Step::write, 30000, 70000},
      {Step::read, 29990, 100},
      {Step::read, 90000, 20000},
  };

  test::TempDir dir;
  const fs::path path = dir.path() / "a.bin";
  std::string model = random_bytes(kSize, 1);
  std::ofstream(path, std::ios::binary) << model;
  auto opened = open_stream(path.string(), true);
  ASSERT_TRUE(opened) << opened.error();
  FdStream& s = **opened;

  unsigned seed = 2;
  for (const Step& step : steps) {
    const std::string shows =
        "step at " + std::to_string(step.at) + " of " + std::to_string(step.size);
    switch (step.kind) {
      case Step::read: {
        s.seek(step.at);
        const std::string want =
            step.at < static_cast<long>(model.size()) ? model.substr(step.at, step.size) : "";
        EXPECT_EQ(as_string(s.readBlock(step.size)), want) << shows;
        EXPECT_EQ(s.tell(), step.at + static_cast<long>(want.size())) << shows;
        break;
      }
      case Step::write: {
        const std::string data = random_bytes(step.size, seed++);
        s.seek(step.at);
        s.writeBlock(TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size())));
        if (model.size() < static_cast<size_t>(step.at + step.size))
          model.resize(step.at + step.size);
        model.replace(step.at, step.size, data);
        break;
      }
      case Step::insert: {
        const std::string data = random_bytes(step.size, seed++);
        s.insert(TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size())), step.at,
                 step.replace);
        model.replace(step.at, step.replace, data);
        break;
      }
      case Step::remove:
        s.removeBlock(step.at, step.size);
        model.erase(step.at, step.size);
        break;
      case Step::truncate:
        s.truncate(step.at);
        model.resize(step.at);
        break;
    }
    ASSERT_EQ(s.failure(), "") << shows;
    EXPECT_EQ(s.length(), static_cast<long>(model.size())) << shows;
  }
  opened->reset();
  EXPECT_EQ(file_bytes(path), model);
}

}  // namespace
}  // namespace velmora

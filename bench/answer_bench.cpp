// The answer reader on 8 MiB of each hostile or large shape: our strict reader
// (parse_answer building the value, then reading a search result) against
// nlohmann's own parser building the same value without the repeated-key check,
// on the same text. Each figure is the best of several runs; the peak resident
// growth of our reader is measured in a fresh child process per shape.
// Usage: answer_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "identify/musicbrainz/mb_records.h"
#include "identify/net/json_fields.h"

namespace {

using velmora::Json;

constexpr size_t kSize = size_t{8} << 20;
constexpr int kRuns = 5;

// `lead`, then `piece` repeated to fill 8 MiB, then `tail`.
std::string fill(const std::string& lead, const std::string& piece, const std::string& tail,
                 bool separated = true) {
  std::string out = lead;
  out.reserve(kSize + piece.size());
  while (out.size() + piece.size() + tail.size() + 1 < kSize) {
    out += piece;
    if (separated) out += ',';
  }
  if (separated && out.back() == ',') out.pop_back();
  return out + tail;
}

struct Shape {
  const char* name;
  std::function<std::string()> make;
};

const Shape kShapes[] = {
    {"search answer of full recordings",
     [] {
       return fill(
           R"({"count":1,"recordings":[)",
           R"({"id":"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae","title":"Canción","score":100,)"
           R"("artist-credit":[{"name":"Ana","joinphrase":"","artist":{"id":"x","name":"Ana"}}]})",
           "]}");
     }},
    {"many empty objects", [] { return fill(R"({"recordings":[)", "{}", "]}"); }},
    {"a key given twice in every object",
     [] { return fill(R"({"recordings":[)", R"({"id":"a","id":"a","title":"b"})", "]}"); }},
    {"one wide object",
     [] {
       std::string out = "{";
       for (size_t i = 0; out.size() + 24 < kSize; ++i) out += "\"k" + std::to_string(i) + "\":0,";
       out.back() = '}';
       return out;
     }},
    {"deep nesting", [] { return std::string(kSize / 2, '[') + std::string(kSize / 2, ']'); }},
    {"one long string",
     [] { return R"({"recordings":[],"x":")" + std::string(kSize, 'a') + "\"}"; }},
    {"a long list of numbers", [] { return fill(R"({"recordings":[],"x":[)", "1234567", "]}"); }},
};

double seconds_of(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// The child's side: builds the text of one shape, then reads it; writes the peak
// resident growth of the read, in kB.
int measure(size_t shape) {
  const std::string text = kShapes[shape].make();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is in use
  const long before = status_kb("VmRSS:");
  (void)velmora::read_answer<velmora::SearchResult>(text);
  std::printf("%ld\n", status_kb("VmHWM:") - before);
  return 0;
}

// Peak resident growth, in MiB, of one read in a fresh process of its own.
double peak_mib(const char* self, size_t shape) {
  const std::string command = std::string(self) + " " + std::to_string(shape);
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kb = -1;
  if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
  pclose(child);
  return static_cast<double>(kb) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return measure(std::stoul(argv[1]));
  std::printf("%-36s %10s %10s %7s %10s  %s\n", "shape (8 MiB)", "ours ms", "plain ms", "ratio",
              "peak MiB", "ours answered");
  for (size_t i = 0; i < std::size(kShapes); ++i) {
    const Shape& shape = kShapes[i];
    const std::string text = shape.make();
    std::string answered;
    std::string answered_plain;
    const double ours = seconds_of([&] {
      auto read = velmora::read_answer<velmora::SearchResult>(text);
      answered = read ? std::to_string(read->recordings.size()) + " recordings" : read.error();
    });
    const double plain = seconds_of([&] {
      try {
        const Json value = Json::parse(text);
        answered_plain = value.is_discarded() ? "" : "read";
      } catch (const Json::exception&) {
      }
    });
    if (answered.size() > 48) answered = answered.substr(0, 48) + "…";
    std::printf("%-36s %10.1f %10.1f %7.2f %10.1f  %s\n", shape.name, ours * 1000, plain * 1000,
                ours / plain, peak_mib(argv[0], i), answered.c_str());
  }
  return 0;
}

// Reading and building file names: each name should take microseconds, adversarial names
// of 255 bytes well under 100 ms, and hostile tags of a megabyte stay linear.
// Usage: naming_bench [google-benchmark flags]

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "naming/file_name_builder.h"
#include "naming/file_name_reader.h"
#include "naming/text.h"

namespace {

// Times velmora's file-name parser, name builder and space collapser with Google Benchmark, on
// names read from a file, 255-byte runs of awkward fragments and texts of about a megabyte. Inputs
// are prepared before the timed loops, so only the call under test is measured, and DoNotOptimize
// keeps its result from being discarded. Benchmarks over a list take state.range(0) as an index
// into it, so each registered range must stay within its list.
std::vector<std::string> committed_names() {
  std::ifstream in(VELMORA_NAMES_FILE);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    // Only the text before the first tab is the name; without a tab, find gives npos and substr
    // keeps the whole line.
    if (!line.empty() && line[0] != '#') names.push_back(line.substr(0, line.find('\t')));
  }
  return names;
}

// Adds whole units only, so a multi-byte character is never cut: "( remix " has 8 bytes and stops
// at 31 copies, 248 bytes. The unit must not be empty, or the loop would never end.
std::string repeat_to_255(const std::string& unit) {
  std::string out;
  while (out.size() + unit.size() <= 255) out += unit;
  return out;
}

std::vector<std::string> adversarial_names() {
  return {
      repeat_to_255("("),        repeat_to_255("[ "),       repeat_to_255(" - "),
      repeat_to_255("feat "),    repeat_to_255("prod by "), repeat_to_255("a "),
      repeat_to_255("\u3000"),   repeat_to_255("type "),    repeat_to_255("( remix "),
      repeat_to_255("y2mate."),  repeat_to_255("-a"),       repeat_to_255("mc-"),
      repeat_to_255("\u201c_ "), repeat_to_255("(prod "),   repeat_to_255("x-"),
      repeat_to_255("part "),    repeat_to_255("(part 1 "),
  };
}

void BM_ParseCommittedNames(benchmark::State& state) {
  const std::vector<std::string> names = committed_names();
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(velmora::parse_file_name(n));
  }
  // One iteration parses the whole list, so the item rate reads as names per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ParseCommittedNames);

void BM_BuildCommittedNames(benchmark::State& state) {
  std::vector<velmora::TagData> tags;
  for (const std::string& n : committed_names()) {
    const velmora::FileNameParse p = velmora::parse_file_name(n);
    velmora::TagData t;
    // A name that parses without an artist or a title lends its whole text instead, so both fields
    // are always set.
    t.artist = p.artist.value_or(n);
    t.title = p.title.value_or(n);
    t.featured = p.featured;
    t.track_number = "3/12";
    tags.push_back(t);
  }
  for (auto _ : state) {
    for (const velmora::TagData& t : tags) {
      benchmark::DoNotOptimize(velmora::build_file_name("{track}. {artist} - {title}", t, "mp3"));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tags.size()));
}
BENCHMARK(BM_BuildCommittedNames);

void BM_ParseAdversarial(benchmark::State& state) {
  const std::string name = adversarial_names()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(velmora::parse_file_name(name));
}
// DenseRange includes both ends: 0 to 16 covers the 17 adversarial names. Change it together with
// the list, since the index is not checked.
BENCHMARK(BM_ParseAdversarial)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

void BM_BuildAdversarial(benchmark::State& state) {
  const std::string text = adversarial_names()[static_cast<size_t>(state.range(0))];
  velmora::TagData t;
  t.artist = text;
  t.title = text;
  t.featured = text;
  for (auto _ : state) benchmark::DoNotOptimize(velmora::build_file_name("", t, "mp3"));
}
BENCHMARK(BM_BuildAdversarial)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

// Trailing labels go one per round: the same junk at ten times the length should take about
// ten times as long (the fitted complexity below reads N, not N^2).
void BM_ParseRepeatedJunk(benchmark::State& state) {
  // The start takes 17 bytes in UTF-8 and each label adds 4, so a range of 2000 gives 496 labels
  // and 2001 bytes.
  std::string name = "Fulano - Canção";
  while (name.size() < static_cast<size_t>(state.range(0))) name += " 320";
  for (auto _ : state) benchmark::DoNotOptimize(velmora::parse_file_name(name));
  state.SetComplexityN(state.range(0));
}
// Without a named curve, Complexity fits the best one to the two lengths' times.
BENCHMARK(BM_ParseRepeatedJunk)
    ->Arg(2000)
    ->Arg(20000)
    ->Complexity()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::string repeat_to(const std::string& unit, size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

// Tags are not limited in size: a megabyte of separators, spaces or placeholders.
std::vector<std::string> long_tags() {
  // An upper bound, not an exact size: the 7-byte "{title}" stops at 1048572 bytes.
  constexpr size_t kMiB = 1 << 20;
  return {repeat_to("/", kMiB), repeat_to("a  ", kMiB), repeat_to("{title}", kMiB),
          repeat_to("( remix ", kMiB), repeat_to("a ", kMiB)};
}

void BM_BuildLongTags(benchmark::State& state) {
  velmora::TagData t;
  t.artist = long_tags()[static_cast<size_t>(state.range(0))];
  t.title = t.artist;
  // Half the artist and one more word: the worst case of a plain substring search.
  t.featured = t.artist->substr(0, t.artist->size() / 2) + "b";
  for (auto _ : state) benchmark::DoNotOptimize(velmora::build_file_name("", t, "mp3"));
}
BENCHMARK(BM_BuildLongTags)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_CollapseLongText(benchmark::State& state) {
  const std::string text = long_tags()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(velmora::collapse_spaces(text));
}
// Uses only the first two long texts, the slashes and the doubled spaces.
BENCHMARK(BM_CollapseLongText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#pragma once
// The audio rule's question, "do these fingerprints reach 0.85 at some offset?",
// answered without computing the similarity in full: an offset is ruled out as soon as
// its differing bits, or a lower bound of them, pass what 0.85 allows, and the bits are
// counted 64, 256 or 512 at a time by the best path the processor has.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// No offset compares an item past the 412th (12 items of shift, then 400): a longer
// fingerprint gives the verdicts of its first 412 items.
inline constexpr size_t kItemsCompared = 412;

// What the counts read of one fingerprint besides its items, made once per fingerprint
// rather than once per pair: the first items with the low and the high nibble of each
// byte apart, and the number of set bits of each item.
struct PrintLayout {
  static constexpr size_t kSplitItems = 76;
  static constexpr size_t kCountedItems = 416;
  // Left unset: match_prints writes all of it, from threads that share the first touch
  // of some ten megabytes of pages.
  PrintLayout() {}
  alignas(32) std::array<uint32_t, kSplitItems> low_nibbles;
  alignas(32) std::array<uint32_t, kSplitItems> high_nibbles;
  alignas(32) std::array<uint8_t, kCountedItems> item_bits;
};

// The fingerprints of a session, by position, each with its layout.
struct MatchPrints {
  std::vector<std::span<const uint32_t>> items;  // not owned
  std::vector<PrintLayout> layouts;
};
MatchPrints match_prints(std::vector<std::span<const uint32_t>> prints);

// The same verdict as fingerprint_similarity(a, b) >= 0.85, for the prints at positions
// i and j.
bool same_audio(const MatchPrints& prints, size_t i, size_t j);
bool same_audio(std::span<const uint32_t> a, std::span<const uint32_t> b);

// Whether the differing bits of a[0..m) and b[0..m) are at most `allowed`.
using BitsWithin = bool (*)(const uint32_t* a, const uint32_t* b, size_t m, uint32_t allowed);

struct BitCounter {
  const char* name;
  BitsWithin within;
};
// Every counter this processor can run, the one same_audio uses first.
std::vector<BitCounter> bit_counters_here();

// One way same_audio may reach its verdict, for prints of at least `shortest` items.
using AudioMatch = bool (*)(const MatchPrints& prints, size_t i, size_t j);
struct AudioMatcher {
  std::string name;
  AudioMatch match;
  size_t shortest;
};
// Every way this processor can run: each path's count offset by offset and, where the
// path has one, its count of all 25 offsets of two longer prints together.
std::vector<AudioMatcher> audio_matchers_here();

// The path same_audio runs: the best this processor has ("avx512", "avx2", "words"),
// at most the one the environment variable VELMORA_BIT_COUNTER names, so that the path
// of a processor without AVX-512 can be measured and tested on one that has it.
const char* audio_path();
// The path chosen under a cap (nullptr, or a name of no path: the best).
const char* audio_path_under(const char* cap);

}  // namespace velmora

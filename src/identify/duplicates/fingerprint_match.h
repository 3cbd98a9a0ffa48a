#pragma once
// The audio rule's question, "do these fingerprints reach 0.85 at some offset?",
// answered without computing the similarity in full: an offset stops as soon as its
// differing bits pass what 0.85 allows, and the bits are counted 64 or 512 at a time
// with the processor's population count when it has one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// No offset compares an item past the 412th (12 items of shift, then 400): a longer
// fingerprint gives the verdicts of its first 412 items.
inline constexpr size_t kItemsCompared = 412;

// The same verdict as fingerprint_similarity(a, b) >= 0.85.
bool same_audio(std::span<const uint32_t> a, std::span<const uint32_t> b);

// Whether the differing bits of a[0..m) and b[0..m) are at most `allowed`.
using BitsWithin = bool (*)(const uint32_t* a, const uint32_t* b, size_t m, uint32_t allowed);

struct BitCounter {
  const char* name;
  BitsWithin within;
};
// Every counter this processor can run, the one same_audio uses first.
std::vector<BitCounter> bit_counters_here();

}  // namespace velmora

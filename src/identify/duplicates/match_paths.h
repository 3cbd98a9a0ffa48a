#pragma once
// What each processor path of same_audio is made of: a count of differing bits that
// stops once past an allowance, and for longer prints a way through all 25 offsets at
// once that rules most of them out before counting them in full.
#include <array>
#include <cstddef>
#include <cstdint>

#include "identify/duplicates/fingerprint_match.h"

namespace velmora::match {

inline constexpr size_t kMaxShift = 12;
inline constexpr size_t kMinOverlap = 20;
inline constexpr size_t kMaxCompared = 400;

// Two unrelated fingerprints differ in about half their bits, so an offset passes
// 0.85's allowance only after some 120 items: the first 128 are counted without a
// check, then the sum is checked block by block.
inline constexpr size_t kUncheckedItems = 128;
// Long enough that every offset compares at least the first 128 items.
inline constexpr size_t kLongItems = kUncheckedItems + kMaxShift;

// The most differing bits over m items that still give a similarity of 0.85.
std::array<uint32_t, kMaxCompared + 1> allowed_bits_table();
inline const std::array<uint32_t, kMaxCompared + 1> kAllowedBits = allowed_bits_table();

// The items the offset with b fixed and a moved by `shift` compares, both long.
inline size_t compared_at(size_t moving_size, size_t fixed_size, size_t shift) {
  const size_t n = moving_size - shift < fixed_size ? moving_size - shift : fixed_size;
  return n < kMaxCompared ? n : kMaxCompared;
}

// The bound of an offset: its first kExactItems counted exactly, then for each later
// item the difference of the two items' numbers of set bits, which no item's differing
// bits can be below. On unrelated prints it passes 0.85's allowance at all but about one
// offset in 170, for some two thirds of the work of counting 128 items exactly; those
// few, and real matches, are then counted in full.
inline constexpr size_t kExactItems = 64;
inline constexpr size_t kBoundItems = 384;
inline constexpr size_t kBoundFrom = kExactItems + kMaxShift;
static_assert(PrintLayout::kSplitItems == kBoundFrom);
static_assert(PrintLayout::kCountedItems >= kBoundItems + kMaxShift);

bool bits_within_words(const uint32_t* a, const uint32_t* b, size_t m, uint32_t allowed);

bool has_avx2();
bool bits_within_avx2(const uint32_t* a, const uint32_t* b, size_t m, uint32_t allowed);
// Both at least kBoundFrom long.
bool bounded_match_avx2(const MatchPrints& prints, size_t i, size_t j);

bool has_avx512();
bool bits_within_avx512(const uint32_t* a, const uint32_t* b, size_t m, uint32_t allowed);
// Both at least kLongItems long.
bool long_prints_match_avx512(const MatchPrints& prints, size_t i, size_t j);

}  // namespace velmora::match

#include "identify/duplicates/fingerprint_match.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {

namespace {

constexpr size_t kMaxShift = 12;
constexpr size_t kMinOverlap = 20;
constexpr size_t kMaxCompared = 400;
constexpr double kSameAudio = 0.85;

// The most differing bits over m items that still give a similarity of 0.85, found
// with the very expression the similarity uses so that the verdict cannot drift.
std::array<uint32_t, kMaxCompared + 1> allowed_bits_table() {
  std::array<uint32_t, kMaxCompared + 1> allowed{};
  for (size_t m = 1; m <= kMaxCompared; ++m) {
    const double total = 32.0 * static_cast<double>(m);
    uint32_t bits = static_cast<uint32_t>(total * (1.0 - kSameAudio)) + 2;
    while (bits > 0 && 1.0 - static_cast<double>(bits) / total < kSameAudio) --bits;
    allowed[m] = bits;
  }
  return allowed;
}

const std::array<uint32_t, kMaxCompared + 1> kAllowedBits = allowed_bits_table();

// Two unrelated fingerprints differ in about half their bits, so an offset passes
// 0.85's allowance only after some 120 items: the first 128 are counted without a
// check, then the sum is checked every block.
constexpr size_t kUncheckedItems = 128;

// Two items per 64-bit word; checked every 16 items after the first 128.
__attribute__((target_clones("popcnt", "default"))) bool bits_within_words(const uint32_t* a,
                                                                           const uint32_t* b,
                                                                           size_t m,
                                                                           uint32_t allowed) {
  uint64_t bits = 0;
  size_t k = 0;
  for (; k + 16 <= m; k += 16) {
    for (size_t w = 0; w < 16; w += 2) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + k + w, sizeof x);
      std::memcpy(&y, b + k + w, sizeof y);
      bits += static_cast<uint64_t>(__builtin_popcountll(x ^ y));
    }
    if (k + 16 >= kUncheckedItems && bits > allowed) return false;
  }
  for (; k < m; ++k) bits += static_cast<uint64_t>(__builtin_popcount(a[k] ^ b[k]));
  return bits <= allowed;
}

// Summed through memory: GCC 12's own reduction warns of an uninitialised half.
__attribute__((target("avx512f"))) uint64_t lane_sum(__m512i v) {
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

__attribute__((target("avx512f,avx512vpopcntdq"))) __m512i popcount16(const uint32_t* a,
                                                                      const uint32_t* b) {
  return _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
}

// Sixteen items per vector; checked every 32 items after the first 128. The tail is
// read with a mask, so nothing past the m items is touched.
__attribute__((target("avx512f,avx512vpopcntdq"))) bool bits_within_avx512(const uint32_t* a,
                                                                           const uint32_t* b,
                                                                           size_t m,
                                                                           uint32_t allowed) {
  __m512i sum = _mm512_setzero_si512();
  size_t k = 0;
  if (m >= kUncheckedItems) {
    for (; k < kUncheckedItems; k += 16) sum = _mm512_add_epi64(sum, popcount16(a + k, b + k));
    if (lane_sum(sum) > allowed) return false;
  }
  for (; k + 32 <= m; k += 32) {
    sum = _mm512_add_epi64(
        sum, _mm512_add_epi64(popcount16(a + k, b + k), popcount16(a + k + 16, b + k + 16)));
    if (lane_sum(sum) > allowed) return false;
  }
  for (; k < m; k += 16) {
    const size_t left = m - k;
    const __mmask16 mask = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
    const __m512i x = _mm512_xor_si512(_mm512_maskz_loadu_epi32(mask, a + k),
                                       _mm512_maskz_loadu_epi32(mask, b + k));
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(x));
  }
  return lane_sum(sum) <= allowed;
}

// The offsets from 0 to +12 all compare b from its start, and those from -1 to -12 a
// from its start: that side's first 128 items are loaded once for its offsets.
template <bool kShiftA>
__attribute__((target("avx512f,avx512vpopcntdq"))) bool shifted_side_matches(
    std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::span<const uint32_t> fixed = kShiftA ? b : a;
  const std::span<const uint32_t> moving = kShiftA ? a : b;
  __m512i start[kUncheckedItems / 16];
#pragma GCC unroll 8
  for (size_t j = 0; j < kUncheckedItems / 16; ++j)
    start[j] = _mm512_loadu_si512(fixed.data() + 16 * j);
  for (size_t shift = kShiftA ? 0 : 1; shift <= kMaxShift; ++shift) {
    const uint32_t* from = moving.data() + shift;
    __m512i sum = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (size_t j = 0; j < kUncheckedItems / 16; ++j) {
      sum = _mm512_add_epi64(
          sum, _mm512_popcnt_epi64(_mm512_xor_si512(start[j], _mm512_loadu_si512(from + 16 * j))));
    }
    const uint64_t head = lane_sum(sum);
    const size_t m = std::min({moving.size() - shift, fixed.size(), kMaxCompared});
    if (head > kAllowedBits[m]) continue;
    const uint32_t rest = kAllowedBits[m] - static_cast<uint32_t>(head);
    if (bits_within_avx512(from + kUncheckedItems, fixed.data() + kUncheckedItems,
                           m - kUncheckedItems, rest))
      return true;
  }
  return false;
}

bool has_avx512_popcount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
}

const bool kAvx512 = has_avx512_popcount();
const BitsWithin kBitsWithin = kAvx512 ? bits_within_avx512 : bits_within_words;

bool each_offset_matches(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  for (size_t shift = 0; shift <= 2 * kMaxShift; ++shift) {
    const size_t sa = shift > kMaxShift ? shift - kMaxShift : 0;
    const size_t sb = shift < kMaxShift ? kMaxShift - shift : 0;
    if (sa >= a.size() || sb >= b.size()) continue;
    const size_t n = std::min(a.size() - sa, b.size() - sb);
    if (n < kMinOverlap) continue;
    const size_t m = std::min(n, kMaxCompared);
    if (kBitsWithin(a.data() + sa, b.data() + sb, m, kAllowedBits[m])) return true;
  }
  return false;
}

}  // namespace

std::vector<BitCounter> bit_counters_here() {
  std::vector<BitCounter> counters;
  if (has_avx512_popcount()) counters.push_back({"avx512", bits_within_avx512});
  counters.push_back({"words", bits_within_words});
  return counters;
}

bool same_audio(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  // Long enough that every offset compares at least the first 128 items.
  constexpr size_t kLong = kUncheckedItems + kMaxShift;
  if (kAvx512 && a.size() >= kLong && b.size() >= kLong)
    return shifted_side_matches<true>(a, b) || shifted_side_matches<false>(a, b);
  return each_offset_matches(a, b);
}

}  // namespace velmora

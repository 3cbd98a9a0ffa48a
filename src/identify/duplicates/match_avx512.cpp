// The path of processors with AVX-512 and its population count (VPOPCNTDQ): sixteen
// items per vector.
#include <immintrin.h>

#include "identify/duplicates/match_paths.h"

#define VELMORA_AVX512 __attribute__((target("avx512f,avx512vpopcntdq")))

namespace velmora::match {

namespace {

// Summed through memory: GCC 12's own reduction warns of an uninitialised half.
VELMORA_AVX512 uint64_t lane_sum(__m512i v) {
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

VELMORA_AVX512 __m512i popcount16(const uint32_t* a, const uint32_t* b) {
  return _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
}

// The offsets from 0 to +12 all compare b from its start, and those from -1 to -12 a
// from its start: that side's first 128 items are loaded once for its offsets.
template <bool kShiftA>
VELMORA_AVX512 bool shifted_side_matches(std::span<const uint32_t> a, std::span<const uint32_t> b) {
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
    const size_t m = compared_at(moving.size(), fixed.size(), shift);
    if (head > kAllowedBits[m]) continue;
    const uint32_t rest = kAllowedBits[m] - static_cast<uint32_t>(head);
    if (bits_within_avx512(from + kUncheckedItems, fixed.data() + kUncheckedItems,
                           m - kUncheckedItems, rest))
      return true;
  }
  return false;
}

}  // namespace

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
}

// Sixteen items per vector; checked every 32 items after the first 128. The tail is
// read with a mask, so nothing past the m items is touched.
VELMORA_AVX512 bool bits_within_avx512(const uint32_t* a, const uint32_t* b, size_t m,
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

bool long_prints_match_avx512(const MatchPrints& prints, size_t i, size_t j) {
  const std::span<const uint32_t> a = prints.items[i];
  const std::span<const uint32_t> b = prints.items[j];
  return shifted_side_matches<true>(a, b) || shifted_side_matches<false>(a, b);
}

}  // namespace velmora::match

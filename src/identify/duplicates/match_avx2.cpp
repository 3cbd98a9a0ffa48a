// The path every x86-64 with AVX2 runs: bits counted a nibble at a time by table
// lookup (vpshufb), eight items per vector, and the bound's differences of set bits
// summed 32 items per vector (vpsadbw).
#include <immintrin.h>

#include <algorithm>

#include "identify/duplicates/match_paths.h"

#define VELMORA_AVX2 __attribute__((target("avx2,popcnt")))

namespace velmora::match {

namespace {

VELMORA_AVX2 __m256i nibble_bits() {
  return _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                          0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
}

template <class Item>
VELMORA_AVX2 __m256i load(const Item* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The differing bits of eight items, per byte (0 to 8).
VELMORA_AVX2 __m256i byte_bits(const uint32_t* a, const uint32_t* b, __m256i table) {
  const __m256i x = _mm256_xor_si256(load(a), load(b));
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i lo = _mm256_and_si256(x, low);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), low);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}

VELMORA_AVX2 __m256i widen(__m256i bytes) {
  return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
}

VELMORA_AVX2 uint64_t lane_sum(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) +
         static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

// The bounds of K offsets, the moving print shifted by first, first + 1, ...: each
// vector of the fixed print is loaded once for all K.
template <size_t K>
__attribute__((noinline)) VELMORA_AVX2 void offset_bounds(const PrintLayout& fixed,
                                                          const PrintLayout& moving, size_t first,
                                                          size_t end, uint64_t* out) {
  const __m256i table = nibble_bits();
  __m256i sum[K];
#pragma GCC unroll 8
  for (size_t q = 0; q < K; ++q) sum[q] = _mm256_setzero_si256();
  // At most 8 bits per byte and vector: 8 vectors stay within a byte.
  for (size_t j = 0; j < kExactItems; j += 8) {
    const __m256i lo = load(fixed.low_nibbles.data() + j);
    const __m256i hi = load(fixed.high_nibbles.data() + j);
#pragma GCC unroll 8
    for (size_t q = 0; q < K; ++q) {
      const size_t at = first + q + j;
      const __m256i x =
          _mm256_shuffle_epi8(table, _mm256_xor_si256(lo, load(moving.low_nibbles.data() + at)));
      const __m256i y =
          _mm256_shuffle_epi8(table, _mm256_xor_si256(hi, load(moving.high_nibbles.data() + at)));
      sum[q] = _mm256_add_epi8(_mm256_add_epi8(sum[q], x), y);
    }
  }
#pragma GCC unroll 8
  for (size_t q = 0; q < K; ++q) sum[q] = widen(sum[q]);
  for (size_t j = kExactItems; j < end; j += 32) {
    const __m256i bits = load(fixed.item_bits.data() + j);
#pragma GCC unroll 8
    for (size_t q = 0; q < K; ++q) {
      const __m256i apart = _mm256_sad_epu8(bits, load(moving.item_bits.data() + first + q + j));
      sum[q] = _mm256_add_epi64(sum[q], apart);
    }
  }
#pragma GCC unroll 8
  for (size_t q = 0; q < K; ++q) out[q] = lane_sum(sum[q]);
}

// The offsets that compare the fixed print from its start against the moving one
// shifted by first to kMaxShift: the bounds of all of them first, then the full count
// only where a bound allows.
VELMORA_AVX2 bool side_matches(const MatchPrints& prints, size_t fixed, size_t moving,
                               size_t first) {
  const std::span<const uint32_t> f = prints.items[fixed];
  const std::span<const uint32_t> mv = prints.items[moving];
  // Every offset compares at least `shortest` items; the bound stays within them.
  const size_t shortest = std::min({f.size(), mv.size(), kBoundItems + kMaxShift}) - kMaxShift;
  const size_t end = kExactItems + (shortest - kExactItems) / 32 * 32;
  const PrintLayout& fl = prints.layouts[fixed];
  const PrintLayout& ml = prints.layouts[moving];
  uint64_t bound[kMaxShift + 1];
  // Seven and six offsets at a time keep the sums in registers.
  if (first == 0) {
    offset_bounds<7>(fl, ml, 0, end, bound);
    offset_bounds<6>(fl, ml, 7, end, bound + 7);
  } else {
    offset_bounds<6>(fl, ml, 1, end, bound);
    offset_bounds<6>(fl, ml, 7, end, bound + 6);
  }
  for (size_t shift = first; shift <= kMaxShift; ++shift) {
    const size_t m = compared_at(mv.size(), f.size(), shift);
    if (bound[shift - first] <= kAllowedBits[m] &&
        bits_within_avx2(mv.data() + shift, f.data(), m, kAllowedBits[m]))
      return true;
  }
  return false;
}

}  // namespace

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// Checked every 32 items after the first 128.
VELMORA_AVX2 bool bits_within_avx2(const uint32_t* a, const uint32_t* b, size_t m,
                                   uint32_t allowed) {
  const __m256i table = nibble_bits();
  __m256i sum = _mm256_setzero_si256();
  size_t k = 0;
  for (; k + 32 <= m; k += 32) {
    const __m256i bytes = _mm256_add_epi8(
        _mm256_add_epi8(byte_bits(a + k, b + k, table), byte_bits(a + k + 8, b + k + 8, table)),
        _mm256_add_epi8(byte_bits(a + k + 16, b + k + 16, table),
                        byte_bits(a + k + 24, b + k + 24, table)));
    sum = _mm256_add_epi64(sum, widen(bytes));
    if (k + 32 >= kUncheckedItems && lane_sum(sum) > allowed) return false;
  }
  for (; k + 8 <= m; k += 8) sum = _mm256_add_epi64(sum, widen(byte_bits(a + k, b + k, table)));
  uint64_t bits = lane_sum(sum);
  for (; k < m; ++k) bits += static_cast<uint64_t>(__builtin_popcount(a[k] ^ b[k]));
  return bits <= allowed;
}

// The offsets from 0 to +12 compare b from its start, those from -1 to -12 a from
// its start.
bool bounded_match_avx2(const MatchPrints& prints, size_t i, size_t j) {
  return side_matches(prints, j, i, 0) || side_matches(prints, i, j, 1);
}

}  // namespace velmora::match

#pragma once
// Loops of the feature estimations four values at a time. Each lane goes through
// the same single IEEE operations as the plain loop (no fused multiply-add, square
// roots correctly rounded), so the results are identical, only sooner.

#include <complex>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

// out[j] = a[j] * b[j]; n is a multiple of 4.
inline void multiply_lanes(const float* a, const float* b, float* out, size_t n) {
#if defined(__SSE2__)
  for (size_t j = 0; j < n; j += 4) {
    _mm_storeu_ps(out + j, _mm_mul_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j)));
  }
#else
  for (size_t j = 0; j < n; ++j) out[j] = a[j] * b[j];
#endif
}

// out[k] = |z[k]|, the square root of re² + im²; n is a multiple of 4.
inline void magnitude_lanes(const std::complex<float>* z, float* out, size_t n) {
  const float* p = reinterpret_cast<const float*>(z);
#if defined(__SSE2__)
  for (size_t k = 0; k < n; k += 4) {
    const __m128 lo = _mm_loadu_ps(p + 2 * k), hi = _mm_loadu_ps(p + 2 * k + 4);
    const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
  }
#else
  for (size_t k = 0; k < n; ++k) {
    const float re = p[2 * k], im = p[2 * k + 1];
    out[k] = std::sqrt(re * re + im * im);
  }
#endif
}

// out[k] = 1 + 100 |z[k]|, the onset curve's level before its log; n is a multiple of 4.
inline void onset_level_lanes(const std::complex<float>* z, float* out, size_t n) {
  magnitude_lanes(z, out, n);
#if defined(__SSE2__)
  for (size_t k = 0; k < n; k += 4) {
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(100.0f), _mm_loadu_ps(out + k));
    _mm_storeu_ps(out + k, _mm_add_ps(_mm_set1_ps(1.0f), scaled));
  }
#else
  for (size_t k = 0; k < n; ++k) out[k] = 1.0f + 100.0f * out[k];
#endif
}

// Bit j set where now[j] > before[j], for j in 0 … 3.
inline unsigned rising_lanes(const float* now, const float* before) {
#if defined(__SSE2__)
  return static_cast<unsigned>(
      _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(now), _mm_loadu_ps(before))));
#else
  unsigned bits = 0;
  for (unsigned j = 0; j < 4; ++j) bits |= (now[j] > before[j] ? 1u : 0u) << j;
  return bits;
#endif
}

// out[f] = (in[2f] + in[2f + 1]) / divisor for interleaved stereo frames, or
// in[f] / divisor for mono ones; answers how many frames it did (a multiple of 4).
inline size_t mean_lanes(const int16_t* in, unsigned channels, size_t frames, float divisor,
                         float* out) {
#if defined(__SSE2__)
  const __m128 by = _mm_set1_ps(divisor);
  size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    __m128 sum;
    if (channels == 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * f));
      const __m128i left = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
      const __m128i right = _mm_srai_epi32(v, 16);
      sum = _mm_add_ps(_mm_cvtepi32_ps(left), _mm_cvtepi32_ps(right));
    } else {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + f));
      sum = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
    _mm_storeu_ps(out + f, _mm_div_ps(sum, by));
  }
  return f;
#else
  (void)in, (void)channels, (void)frames, (void)divisor, (void)out;
  return 0;
#endif
}

}  // namespace velmora

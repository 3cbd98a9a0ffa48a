#include "identify/fingerprint/print_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Chromaprint's converter settings and buffer.
constexpr int kFilterSize = 16;
constexpr int kPhaseShift = 8;
constexpr int kPhases = 1 << kPhaseShift;
constexpr double kCutoff = 0.8;
constexpr int kKaiserBeta = 9;
constexpr int kFilterShift = 15;
constexpr size_t kBuffer = 32768;  // mono values in, and at most as many out per pass

// The zeroth-order modified Bessel function, summed as Chromaprint sums it.
double bessel(double x) {
  double v = 1, last = 0, t = 1;
  x = x * x / 4;
  for (int i = 1; v != last; i++) {
    last = v;
    t *= x / (i * i);
    v += t;
  }
  return v;
}

// One phase's row, in the same double operations, normalised and rounded alike.
void build_phase(PrintConverter& c, int phase) {
  const int center = (c.taps - 1) / 2;
  std::vector<double> tab(static_cast<size_t>(c.taps));
  double norm = 0;
  for (int i = 0; i < c.taps; i++) {
    const double x =
        M_PI * (static_cast<double>(i - center) - static_cast<double>(phase) / kPhases) * c.factor;
    double y = x == 0 ? 1.0 : std::sin(x) / x;
    const double w = 2.0 * x / (c.factor * c.taps * M_PI);
    y *= bessel(kKaiserBeta * std::sqrt(std::max(1 - w * w, 0.0)));
    tab[static_cast<size_t>(i)] = y;
    norm += y;
  }
  int16_t* row = c.bank.data() + static_cast<size_t>(phase) * static_cast<size_t>(c.padded);
  for (int i = 0; i < c.taps; i++) {
    const long v =
        std::lrint(static_cast<float>(tab[static_cast<size_t>(i)] * (1 << kFilterShift) / norm));
    row[i] = static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
  }
  c.built[static_cast<size_t>(phase)] = 1;
}

// Sum of products in 32 bits, wrapping as Chromaprint's int sum does; integer sums
// do not depend on their order, so the lanes give the same value.
int32_t dot(const int16_t* s, const int16_t* f, int n) {
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(acc);
#else
  uint32_t acc = 0;
  for (int i = 0; i < n; ++i) acc += static_cast<uint32_t>(int32_t{s[i]} * int32_t{f[i]});
  return static_cast<int32_t>(acc);
#endif
}

int16_t round_to_sample(int32_t val) {
  val =
      static_cast<int32_t>(static_cast<uint32_t>(val) + (1u << (kFilterShift - 1))) >> kFilterShift;
  return static_cast<uint32_t>(val) + 32768u > 65535u ? static_cast<int16_t>((val >> 31) ^ 32767)
                                                      : static_cast<int16_t>(val);
}

// One pass over the buffer, as Chromaprint makes it when its buffer is full or at
// the end: outputs while their window lies inside, then the rest moves to the front.
void convert_buffer(PrintConverter& c, const PrintSink& sink) {
  if (!c.resampling) {
    sink(std::span<const int16_t>(c.buffer.data(), c.filled));
    c.filled = 0;
    return;
  }
  const int16_t* src = c.buffer.data();
  const int size = static_cast<int>(c.filled);
  int16_t* made = c.made.data();
  size_t count = 0;
  int index = c.index, frac = c.frac;
  for (; count < kBuffer; ++count) {
    const int phase = index & (kPhases - 1);
    const int at = index >> kPhaseShift;
    if (at >= 0 && at + c.taps > size) break;
    if (!c.built[static_cast<size_t>(phase)]) build_phase(c, phase);
    const int16_t* filter =
        c.bank.data() + static_cast<size_t>(phase) * static_cast<size_t>(c.padded);
    int32_t val;
    if (at < 0) {
      // Before the first value the window is mirrored about it.
      uint32_t acc = 0;
      for (int i = 0; i < c.taps; i++)
        acc += static_cast<uint32_t>(src[std::abs(at + i) % size] * int32_t{filter[i]});
      val = static_cast<int32_t>(acc);
    } else {
      // The padding's zeros meet values past the window: the buffer has room for them.
      val = dot(src + at, filter, c.padded);
    }
    made[count] = round_to_sample(val);
    frac += c.step_frac;
    index += c.step;
    if (frac >= c.out_rate) {
      frac -= c.out_rate;
      index++;
    }
  }
  const int consumed = std::max(index, 0) >> kPhaseShift;
  if (index >= 0) index &= kPhases - 1;
  c.index = index;
  c.frac = frac;
  const size_t left =
      c.filled > static_cast<size_t>(consumed) ? c.filled - static_cast<size_t>(consumed) : 0;
  if (left > 0) std::memmove(c.buffer.data(), c.buffer.data() + consumed, left * sizeof(int16_t));
  c.filled = left;
  if (count > 0) sink(std::span<const int16_t>(made, count));
}

// (left + right) / 2, rounded toward zero as integer division is, eight frames at
// a time; answers how many frames it did.
size_t mix_stereo_lanes(const int16_t* in, size_t frames, int16_t* to) {
  size_t f = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi16(1);
  for (; f + 8 <= frames; f += 8) {
    __m128i sums[2];
    for (size_t h = 0; h < 2; ++h) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * f + 8 * h));
      const __m128i sum = _mm_madd_epi16(pairs, ones);
      sums[h] = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 31)), 1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + f), _mm_packs_epi32(sums[0], sums[1]));
  }
#else
  (void)in;
  (void)frames;
  (void)to;
#endif
  return f;
}

// Appends `frames` mixed frames to the buffer.
void mix_into(PrintConverter& c, const int16_t* in, size_t frames) {
  int16_t* to = c.buffer.data() + c.filled;
  if (c.channels == 1) {
    std::memcpy(to, in, frames * sizeof(int16_t));
  } else if (c.channels == 2) {
    for (size_t f = mix_stereo_lanes(in, frames, to); f < frames; ++f)
      to[f] = static_cast<int16_t>((in[2 * f] + in[2 * f + 1]) / 2);
  } else {
    const int n = static_cast<int>(c.channels);
    for (size_t f = 0; f < frames; ++f) {
      int32_t sum = 0;
      for (int k = 0; k < n; ++k) sum += in[f * c.channels + static_cast<size_t>(k)];
      to[f] = static_cast<int16_t>(sum / n);
    }
  }
  c.filled += frames;
}

}  // namespace

PrintConverter print_converter_new(uint32_t rate, unsigned channels, uint32_t target) {
  PrintConverter c;
  c.channels = channels < 1 ? 1 : channels;
  c.resampling = rate != target;
  c.out_rate = static_cast<int>(target);
  if (c.resampling) {
    c.factor = std::min(static_cast<int>(target) * kCutoff / static_cast<int>(rate), 1.0);
    c.taps = std::max(static_cast<int>(std::ceil(kFilterSize / c.factor)), 1);
    c.padded = (c.taps + 7) / 8 * 8;
    c.bank.assign(static_cast<size_t>(c.padded) * kPhases, 0);
    c.built.assign(kPhases, 0);
    const int advance = static_cast<int>(rate) * kPhases;
    c.step = advance / c.out_rate;
    c.step_frac = advance % c.out_rate;
    c.index = -kPhases * ((c.taps - 1) / 2);
  }
  c.buffer.assign(kBuffer + static_cast<size_t>(c.padded), 0);
  if (c.resampling) c.made.assign(kBuffer, 0);
  return c;
}

void print_converter_push(PrintConverter& c, std::span<const int16_t> samples,
                          const PrintSink& sink) {
  const int16_t* in = samples.data();
  size_t frames = samples.size() / c.channels;
  while (frames > 0) {
    const size_t n = std::min(frames, kBuffer - c.filled);
    mix_into(c, in, n);
    in += n * c.channels;
    frames -= n;
    if (c.filled == kBuffer) {
      convert_buffer(c, sink);
      // Chromaprint drops the rest of a feed whose pass could not free room.
      if (c.filled == kBuffer) return;
    }
  }
}

void print_converter_flush(PrintConverter& c, const PrintSink& sink) {
  if (c.filled > 0) convert_buffer(c, sink);
}

}  // namespace velmora

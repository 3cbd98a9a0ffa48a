#include "identify/fingerprint/samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

int16_t from_u8(uint8_t v) {
  return static_cast<int16_t>((static_cast<int>(v) - 128) * 256);
}
int16_t from_s16(int16_t v) {
  return v;
}
int16_t from_s32(int32_t v) {
  return static_cast<int16_t>(v >> 16);
}
int16_t from_s64(int64_t v) {
  return static_cast<int16_t>(v >> 48);
}

// Scaling by a power of two is exact, so clamping after it equals clamping to
// [-1, 1] before.
template <class F>
int16_t from_float(F v) {
  F scaled = v * F(32768);
  scaled = scaled < F(-32768) ? F(-32768) : scaled;
  scaled = scaled > F(32767) ? F(32767) : scaled;
  // Casting NaN to an integer is undefined behaviour.
  scaled = scaled == scaled ? scaled : F(0);
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

#if defined(__SSE2__)
// from_float on four values: NaN to 0 first, then the clamps, so that min and max
// never meet a NaN; then truncation toward zero.
__m128i whole_lanes(const float* src) {
  __m128 v = _mm_mul_ps(_mm_loadu_ps(src), _mm_set1_ps(32768.0f));
  v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  return _mm_cvttps_epi32(v);
}
#endif

// The decoders of MP3 and AAC give floats, and this conversion is a good part of
// the decoding's time: eight values at a time (the values fit, so packing them to
// 16 bits never saturates). Answers how many values of each run it did.
size_t floats_to_s16_lanes(const float* const* runs, unsigned count, size_t n, int16_t* dst) {
#if defined(__SSE2__)
  size_t i = 0;
  if (count == 1) {
    for (; i + 8 <= n; i += 8) {
      const __m128i packed =
          _mm_packs_epi32(whole_lanes(runs[0] + i), whole_lanes(runs[0] + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
  } else if (count == 2) {
    for (; i + 4 <= n; i += 4) {
      const __m128i left = whole_lanes(runs[0] + i), right = whole_lanes(runs[1] + i);
      const __m128i pairs =
          _mm_unpacklo_epi16(_mm_packs_epi32(left, left), _mm_packs_epi32(right, right));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), pairs);
    }
  }
  return i;
#else
  (void)runs, (void)count, (void)n, (void)dst;
  return 0;
#endif
}

// `count` runs of n values (planes, or one packed run) interleaved into dst.
template <class T, int16_t (*Convert)(T)>
void convert_runs(const T* const* runs, unsigned count, size_t n, int16_t* dst) {
  size_t done = 0;
  if constexpr (std::is_same_v<T, float>) done = floats_to_s16_lanes(runs, count, n, dst);
  for (unsigned c = 0; c < count; ++c) {
    for (size_t i = done; i < n; ++i) dst[i * count + c] = Convert(runs[c][i]);
  }
}

template <class T, int16_t (*Convert)(T)>
void convert(const AVFrame& frame, unsigned channels, bool planar, std::vector<int16_t>& out) {
  const size_t frames = static_cast<size_t>(frame.nb_samples);
  const size_t at = out.size();
  out.resize(at + frames * channels);
  int16_t* dst = out.data() + at;
  if (!planar) {
    const T* run = reinterpret_cast<const T*>(frame.extended_data[0]);
    convert_runs<T, Convert>(&run, 1, frames * channels, dst);
    return;
  }
  if (channels <= 2) {
    const T* planes[2] = {reinterpret_cast<const T*>(frame.extended_data[0]),
                          reinterpret_cast<const T*>(frame.extended_data[channels - 1])};
    convert_runs<T, Convert>(planes, channels, frames, dst);
    return;
  }
  for (unsigned c = 0; c < channels; ++c) {
    const T* plane = reinterpret_cast<const T*>(frame.extended_data[c]);
    for (size_t i = 0; i < frames; ++i) dst[i * channels + c] = Convert(plane[i]);
  }
}

}  // namespace

bool convert_to_s16(const AVFrame& frame, unsigned channels, std::vector<int16_t>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      convert<uint8_t, from_u8>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      convert<int16_t, from_s16>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      convert<int32_t, from_s32>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_S64:
      convert<int64_t, from_s64>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      convert<float, from_float<float>>(frame, channels, planar, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      convert<double, from_float<double>>(frame, channels, planar, out);
      return true;
    default:
      return false;
  }
}

void remix_channels(std::vector<int16_t>& samples, unsigned from, unsigned to) {
  if (from == to || from == 0) return;
  const size_t frames = samples.size() / from;
  std::vector<int16_t> out(frames * to);
  for (size_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (unsigned c = 0; c < from; ++c) sum += samples[i * from + c];
    const auto mean = static_cast<int16_t>(sum / static_cast<int32_t>(from));
    for (unsigned c = 0; c < to; ++c) out[i * to + c] = mean;
  }
  samples = std::move(out);
}

}  // namespace velmora

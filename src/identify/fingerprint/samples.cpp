#include "identify/fingerprint/samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <type_traits>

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

using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));

// from_float four values at a time: the decoders of MP3 and AAC give floats, and
// this conversion is a good part of the decoding's time.
void floats_to_s16(const float* src, size_t n, int16_t* dst, size_t step) {
  const Floats low = Floats{} - 32768.0f, high = Floats{} + 32767.0f;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Floats scaled;
    __builtin_memcpy(&scaled, src + i, sizeof scaled);
    scaled *= 32768.0f;
    scaled = scaled < low ? low : scaled;
    scaled = scaled > high ? high : scaled;
    scaled = scaled == scaled ? scaled : Floats{};
    const Ints whole = __builtin_convertvector(scaled, Ints);
    for (size_t j = 0; j < 4; ++j) dst[(i + j) * step] = static_cast<int16_t>(whole[j]);
  }
  for (; i < n; ++i) dst[i * step] = from_float(src[i]);
}

template <class T, int16_t (*Convert)(T)>
void convert_run(const T* src, size_t n, int16_t* dst, size_t step) {
  if constexpr (std::is_same_v<T, float>) {
    floats_to_s16(src, n, dst, step);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i * step] = Convert(src[i]);
  }
}

template <class T, int16_t (*Convert)(T)>
void convert(const AVFrame& frame, unsigned channels, bool planar, std::vector<int16_t>& out) {
  const size_t frames = static_cast<size_t>(frame.nb_samples);
  out.resize(frames * channels);
  int16_t* dst = out.data();
  if (planar) {
    for (unsigned c = 0; c < channels; ++c) {
      const T* plane = reinterpret_cast<const T*>(frame.extended_data[c]);
      convert_run<T, Convert>(plane, frames, dst + c, channels);
    }
  } else {
    const T* src = reinterpret_cast<const T*>(frame.extended_data[0]);
    convert_run<T, Convert>(src, frames * channels, dst, 1);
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

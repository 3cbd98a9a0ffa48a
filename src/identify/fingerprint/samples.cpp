#include "identify/fingerprint/samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>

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

template <class F>
int16_t from_float(F v) {
  // Casting NaN to an integer is undefined behaviour.
  if (std::isnan(v)) return 0;
  const F clamped = v < F(-1) ? F(-1) : (v > F(1) ? F(1) : v);
  F scaled = clamped * F(32768);
  if (scaled > F(32767)) scaled = F(32767);
  return static_cast<int16_t>(scaled);
}

template <class T, int16_t (*Convert)(T)>
void convert(const AVFrame& frame, unsigned channels, bool planar, std::vector<int16_t>& out) {
  const size_t frames = static_cast<size_t>(frame.nb_samples);
  out.resize(frames * channels);
  int16_t* dst = out.data();
  if (planar) {
    for (unsigned c = 0; c < channels; ++c) {
      const T* plane = reinterpret_cast<const T*>(frame.extended_data[c]);
      for (size_t i = 0; i < frames; ++i) dst[i * channels + c] = Convert(plane[i]);
    }
  } else {
    const T* src = reinterpret_cast<const T*>(frame.extended_data[0]);
    for (size_t i = 0; i < frames * channels; ++i) dst[i] = Convert(src[i]);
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

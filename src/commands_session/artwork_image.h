#pragma once
// Picture decoding and encoding for artwork, on libvips. Formats are recognised by
// our own table of leading bytes and only the PNG, JPEG and WebP loaders are ever
// called: libvips's own loader search would reach its ImageMagick, PDF and SVG
// loaders, which downloaded cover art must never touch.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "state/result.h"

typedef struct _VipsImage VipsImage;

namespace velmora {

enum class ImageFormat : uint8_t {
  png,
  jpeg,
  gif,
  webp,
  tiff,
  dds,
  bmp,
  ico,
  hdr,
  avif,
  openexr,
  qoi,
  pnm,
  farbfeld
};

// Decoded pixels may take at most this much memory.
inline constexpr uint64_t kDecodeAllowance = 512ull * 1024 * 1024;

struct VipsImageUnref {
  void operator()(VipsImage* image) const;
};
using VImage = std::unique_ptr<VipsImage, VipsImageUnref>;

struct DecodedImage {
  ImageFormat format;
  VImage image;  // fully decoded into memory, in the file's own colour type
  int width;     // the picture's own size, whatever `shrink`
  int height;
  // `image` is width / shrink by height / shrink, each rounded down: libvips drops
  // the last scaled pixel when only part of it is in the picture.
  int shrink = 1;
};

std::optional<ImageFormat> recognise_image(std::span<const uint8_t> bytes);

// Recognises and decodes the whole picture. Errors: "formato de imagen no
// reconocido", "The image format {} is not supported", a JPEG's refusal by
// check_jpeg_work and "Memory limit exceeded" (both before any pixel is decoded) or
// the decoder's text.
Result<DecodedImage> decode_image(std::span<const uint8_t> bytes);

// As decode_image, for a picture to be averaged into `box`: a large JPEG is decoded
// at 1/2, 1/4 or 1/8 by libjpeg's own DCT scaling (jpeg_shrink_for_box), which skips
// most of the work of its full size. Every check above still applies to its full size.
Result<DecodedImage> decode_image_for_box(std::span<const uint8_t> bytes, int box);

// The largest of 2, 4 and 8 that leaves each side, rounded down, at least four times
// the side of its fit in `box`, or 1.
int jpeg_shrink_for_box(int width, int height, int box);

// Lanczos3 to exactly width × height, in the image's own colour type.
Result<VImage> resize_lanczos3(VipsImage* image, int width, int height);

// 8-bit RGB: alpha dropped without blending, grey copied into the three channels,
// 16-bit samples scaled, CMYK converted.
Result<VImage> to_rgb8(VipsImage* image);

// Hands the rows of an 8-bit RGB image to `take` from the top, a strip at a time,
// so the whole picture is never held as RGB beside its decoded copy.
Result<void> each_rgb8_row(VipsImage* image, const std::function<void(const uint8_t*)>& take);
Result<VImage> image_from_rgb8(const std::vector<uint8_t>& pixels, int width, int height);

// Baseline JPEG with the standard tables at `quality`, no chroma subsampling and
// no metadata.
Result<std::vector<uint8_t>> encode_jpeg(VipsImage* rgb8, int quality);

// The side lengths that fit a picture into a square box, aspect kept: each side
// rounded half away from zero and at least 1.
struct Size {
  int width;
  int height;
};
Size fit_in_box(int width, int height, int box);

}  // namespace velmora

/*
 * Decodes the picture once, turns it away if either side is too short, then hands back the
 * caller's own bytes or runs the decoded pixels through scaling, RGB conversion and JPEG encoding.
 * A failure at any of these steps ends the call with that step's error.
 */
#include "commands_session/artwork_normalize.h"

#include <algorithm>

#include "commands_session/artwork_image.h"

namespace velmora {

namespace {

std::string too_small(int width, int height) {
  return "la imagen es demasiado pequeña (" + std::to_string(width) + "×" + std::to_string(height) +
         ")";
}

}  // namespace

Result<Artwork> normalize_artwork(std::vector<uint8_t> bytes) {
  // Decoded in full even when kept, so a damaged file is never stored.
  auto decoded = decode_image(bytes);
  if (!decoded) return err(decoded.error());
  const int w = decoded->width;
  const int h = decoded->height;
  if (w < kArtworkMinSide || h < kArtworkMinSide) return err(too_small(w, h));

  const int larger = std::max(w, h);
  const bool png = decoded->format == ImageFormat::png;
  // Sides and bytes must both fit: a 1400 × 1400 JPEG of 3 MB is encoded again, but at its own
  // size, as scaling needs a side above 1400.
  if (larger <= kArtworkKeepSide && bytes.size() <= kArtworkKeepBytes &&
      (png || decoded->format == ImageFormat::jpeg)) {
    return Artwork{std::move(bytes), png ? "image/png" : "image/jpeg"};
  }

  VImage picture = std::move(decoded->image);
  if (larger > kArtworkKeepSide) {
    const Size size = fit_in_box(w, h, kArtworkBox);
    auto scaled = resize_lanczos3(picture.get(), size.width, size.height);
    if (!scaled) return err(scaled.error());
    picture = std::move(*scaled);
  }
  auto rgb = to_rgb8(picture.get());
  if (!rgb) return err(rgb.error());
  auto jpeg = encode_jpeg(rgb->get(), kArtworkQuality);
  if (!jpeg) return err(jpeg.error());
  return Artwork{std::move(*jpeg), "image/jpeg"};
}

}  // namespace velmora

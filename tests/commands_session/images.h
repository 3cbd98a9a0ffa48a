#pragma once
// Pictures made in the tests with libvips, and a few facts read back from them.

#include <vips/vips.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {

enum class Saved { png, jpeg, progressive_jpeg, webp };

struct Picture {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string loader;
};

inline VipsImage* checked(int rc, VipsImage* out) {
  if (rc != 0) throw std::runtime_error(vips_error_buffer());
  return out;
}

// A width × height picture of one colour; `values` gives each band's sample.
inline std::vector<uint8_t> make_image(Saved as, int width, int height,
                                       std::vector<double> values = {90, 120, 200}) {
  if (VIPS_INIT("velmora-tests") != 0) throw std::runtime_error("vips");
  VipsImage* black = nullptr;
  checked(vips_black(&black, width, height, "bands", int(values.size()), nullptr), black);
  std::vector<double> ones(values.size(), 1.0);
  VipsImage* coloured = nullptr;
  checked(vips_linear(black, &coloured, ones.data(), values.data(), int(values.size()), "uchar",
                      TRUE, nullptr),
          coloured);
  g_object_unref(black);
  void* buffer = nullptr;
  size_t length = 0;
  int rc = 0;
  switch (as) {
    case Saved::png:
      rc = vips_pngsave_buffer(coloured, &buffer, &length, "compression", 1, nullptr);
      break;
    case Saved::jpeg:
      rc = vips_jpegsave_buffer(coloured, &buffer, &length, "Q", 80, nullptr);
      break;
    case Saved::progressive_jpeg:
      rc = vips_jpegsave_buffer(coloured, &buffer, &length, "Q", 80, "interlace", TRUE, nullptr);
      break;
    case Saved::webp:
      rc = vips_webpsave_buffer(coloured, &buffer, &length, nullptr);
      break;
  }
  g_object_unref(coloured);
  if (rc != 0) throw std::runtime_error(vips_error_buffer());
  const auto* p = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> bytes(p, p + length);
  g_free(buffer);
  return bytes;
}

inline Picture inspect(const std::vector<uint8_t>& bytes) {
  if (VIPS_INIT("velmora-tests") != 0) throw std::runtime_error("vips");
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) throw std::runtime_error(vips_error_buffer());
  const char* loader = nullptr;
  vips_image_get_string(image, "vips-loader", &loader);
  Picture p{vips_image_get_width(image), vips_image_get_height(image), vips_image_get_bands(image),
            loader ? loader : ""};
  g_object_unref(image);
  return p;
}

// The colour at one pixel, band by band.
inline std::vector<double> pixel_at(const std::vector<uint8_t>& bytes, int x, int y) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) throw std::runtime_error(vips_error_buffer());
  double* values = nullptr;
  int n = 0;
  const int rc = vips_getpoint(image, &values, &n, x, y, nullptr);
  g_object_unref(image);
  if (rc != 0) throw std::runtime_error(vips_error_buffer());
  std::vector<double> out(values, values + n);
  g_free(values);
  return out;
}

// The JPEG's markers: whether it is baseline, its components' sampling factors and
// whether an APP1 (EXIF) segment is present.
struct JpegFacts {
  bool baseline = false;
  std::vector<int> sampling;  // one byte per component, 0x11 means none
  bool exif = false;
  std::vector<std::vector<int>> quant_tables;  // in the file's (zigzag) order
};

inline JpegFacts jpeg_facts(const std::vector<uint8_t>& b) {
  JpegFacts f;
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const int marker = b[i + 1];
    const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
    const size_t body = i + 4;
    if (marker == 0xE1) f.exif = true;
    if (marker == 0xC0 || marker == 0xC2) {
      f.baseline = marker == 0xC0;
      const int components = b[body + 5];
      for (int c = 0; c < components; ++c) f.sampling.push_back(b[body + 6 + size_t(c) * 3 + 1]);
    }
    if (marker == 0xDB) {
      for (size_t t = body; t + 65 <= i + 2 + length; t += 65) {
        f.quant_tables.emplace_back(b.begin() + long(t) + 1, b.begin() + long(t) + 65);
      }
    }
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return f;
}

// The JPEG with its baseline frame header patched to declare width x height.
inline std::vector<uint8_t> declare_jpeg_size(std::vector<uint8_t> jpeg, int width, int height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      break;
    }
  }
  return jpeg;
}

// Start-of-scan markers anywhere in the file: enough for pictures the tests make.
inline size_t scan_markers(const std::vector<uint8_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) n += b[i] == 0xFF && b[i + 1] == 0xDA;
  return n;
}

inline std::vector<uint8_t> decode_data_url(const std::string& url, const std::string& mime) {
  const std::string head = "data:" + mime + ";base64,";
  if (url.rfind(head, 0) != 0) throw std::runtime_error("not a " + mime + " data URL");
  // Decoding is the test's own, so it checks the encoder from the other side.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : url.substr(head.size())) {
    if (c == '=') break;
    acc = acc << 6 | uint32_t(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

// Adds comment segments after the start marker until the file holds `size` bytes.
inline std::vector<uint8_t> pad_jpeg(std::vector<uint8_t> jpeg, size_t size) {
  std::vector<uint8_t> padding;
  size_t missing = size - jpeg.size();
  while (missing > 0) {
    // A segment costs 4 bytes of marker and length; its payload is at most 65533.
    size_t payload = std::min<size_t>(missing - 4, 65533);
    if (missing - 4 - payload > 0 && missing - 4 - payload < 5) payload -= 5;
    padding.insert(padding.end(), {0xFF, 0xFE, uint8_t((payload + 2) >> 8), uint8_t(payload + 2)});
    padding.insert(padding.end(), payload, 'x');
    missing -= payload + 4;
  }
  jpeg.insert(jpeg.begin() + 2, padding.begin(), padding.end());
  return jpeg;
}

}  // namespace velmora::test

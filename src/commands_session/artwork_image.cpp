#include "commands_session/artwork_image.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>

#include "commands_session/artwork_jpeg.h"

namespace velmora {

namespace {

struct Signature {
  ImageFormat format;
  std::string_view bytes;
  std::string_view any;  // '*' marks a byte that is not compared
};

using namespace std::string_view_literals;

// Compared in this order; the first match decides.
constexpr Signature kSignatures[] = {
    {ImageFormat::png, "\x89PNG\r\n\x1a\n"sv, ""},
    {ImageFormat::jpeg, "\xff\xd8\xff"sv, ""},
    {ImageFormat::gif, "GIF89a"sv, ""},
    {ImageFormat::gif, "GIF87a"sv, ""},
    {ImageFormat::webp, "RIFF\0\0\0\0WEBP"sv, "....****...."},
    {ImageFormat::tiff, "MM\0\x2a"sv, ""},
    {ImageFormat::tiff, "II\x2a\0"sv, ""},
    {ImageFormat::dds, "DDS "sv, ""},
    {ImageFormat::bmp, "BM"sv, ""},
    {ImageFormat::ico, "\0\0\x01\0"sv, ""},
    {ImageFormat::hdr, "#?RADIANCE"sv, ""},
    {ImageFormat::avif, "\0\0\0\0ftypavif"sv, "..**........"},
    {ImageFormat::openexr, "\x76\x2f\x31\x01"sv, ""},
    {ImageFormat::qoi, "qoif"sv, ""},
    {ImageFormat::pnm, "P1"sv, ""},
    {ImageFormat::pnm, "P2"sv, ""},
    {ImageFormat::pnm, "P3"sv, ""},
    {ImageFormat::pnm, "P4"sv, ""},
    {ImageFormat::pnm, "P5"sv, ""},
    {ImageFormat::pnm, "P6"sv, ""},
    {ImageFormat::pnm, "P7"sv, ""},
    {ImageFormat::farbfeld, "farbfeld"sv, ""},
};

// Names as the unsupported-format text spells them, by ImageFormat.
constexpr const char* kFormatNames[] = {"Png",     "Jpeg", "Gif", "WebP",    "Tiff",
                                        "Dds",     "Bmp",  "Ico", "Hdr",     "Avif",
                                        "OpenExr", "Qoi",  "Pnm", "Farbfeld"};

bool matches(const Signature& s, std::span<const uint8_t> bytes) {
  if (bytes.size() < s.bytes.size()) return false;
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    if (i < s.any.size() && s.any[i] == '*') continue;
    if (bytes[i] != static_cast<uint8_t>(s.bytes[i])) return false;
  }
  return true;
}

// Some decoders (libpng on a damaged header) speak only through libvips's warnings,
// leaving its error text empty: this thread's warnings since its decode began stand
// in for it. Repeats are kept once, and the text stays short.
struct Warnings {
  std::string text;
  std::string last;
};
thread_local Warnings decoder_warnings;

void keep_warning(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!(level & G_LOG_LEVEL_WARNING)) return;
  std::string_view line = message ? message : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  Warnings& w = decoder_warnings;
  if (line.empty() || line == w.last || w.text.size() > 1024) return;
  if (!w.text.empty()) w.text += ": ";
  w.text += line;
  w.last = line;
}

// Once per process: the operation cache off (it would keep decoded pictures alive),
// untrusted loaders blocked, and libvips's warnings kept off standard error.
void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("velmora") != 0) throw std::runtime_error("libvips could not start");
    vips_cache_set_max(0);
    vips_block_untrusted_set(TRUE);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      keep_warning, nullptr);
  });
}

// libvips's accumulated error text, read and cleared at once, its lines joined.
Error vips_failure(const char* fallback) {
  char* raw = vips_error_buffer_copy();
  std::string text;
  std::string_view rest = raw ? raw : "";
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (!text.empty()) text += ": ";
    text += line;
  }
  g_free(raw);
  if (text.empty()) text = std::exchange(decoder_warnings, {}).text;
  return err(text.empty() ? fallback : text);
}

using Loader = int (*)(void*, size_t, VipsImage**, ...);

Loader loader_for(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return vips_pngload_buffer;
    case ImageFormat::jpeg:
      return vips_jpegload_buffer;
    case ImageFormat::webp:
      return vips_webpload_buffer;
    default:
      return nullptr;
  }
}

// Checked one factor at a time: each stays under 2^31 and the running product
// under the allowance, so the product cannot wrap round to a small number.
bool within_allowance(VipsImage* image) {
  const uint64_t factors[] = {uint64_t(vips_image_get_width(image)),
                              uint64_t(vips_image_get_height(image)),
                              uint64_t(vips_image_get_bands(image)),
                              uint64_t(vips_format_sizeof(vips_image_get_format(image)))};
  uint64_t size = 1;
  for (uint64_t f : factors) {
    size *= f;
    if (size > kDecodeAllowance) return false;
  }
  return true;
}

// Wraps the output of a libvips operation, or its error. `out` is taken by
// reference: it is read only after the operation, an argument beside it, has run.
Result<VImage> done(int rc, VipsImage*& out, const char* fallback) {
  if (rc != 0) {
    if (out) g_object_unref(out);
    return vips_failure(fallback);
  }
  return VImage(out);
}

// A box shrink first when the factor is large: a Lanczos3 kernel over a huge
// factor would need more points than libvips allows.
constexpr double kLanczosMaxFactor = 8.0;

int box_factor(int from, int to) {
  const double factor = double(from) / double(to);
  return factor > kLanczosMaxFactor ? int(factor / (kLanczosMaxFactor / 2)) : 1;
}

}  // namespace

void VipsImageUnref::operator()(VipsImage* image) const {
  if (image) g_object_unref(image);
}

std::optional<ImageFormat> recognise_image(std::span<const uint8_t> bytes) {
  for (const auto& s : kSignatures) {
    if (matches(s, bytes)) return s.format;
  }
  return std::nullopt;
}

namespace {

// The loader reads only the header here. Sequential access streams the pixels
// straight into the one memory copy decode() makes; a loader's own buffer beside it
// would double what the allowance bounds.
Result<VImage> load_header(Loader load, std::span<const uint8_t> bytes, int shrink) {
  VipsImage* raw = nullptr;
  const int rc =
      shrink > 1
          ? load(const_cast<uint8_t*>(bytes.data()), bytes.size(), &raw, "fail_on",
                 VIPS_FAIL_ON_ERROR, "access", VIPS_ACCESS_SEQUENTIAL, "shrink", shrink, nullptr)
          : load(const_cast<uint8_t*>(bytes.data()), bytes.size(), &raw, "fail_on",
                 VIPS_FAIL_ON_ERROR, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  return done(rc, raw, "no se pudo leer la cabecera de la imagen");
}

// `box` 0 decodes at full size.
Result<DecodedImage> decode(std::span<const uint8_t> bytes, int box) {
  const auto format = recognise_image(bytes);
  if (!format) return err("formato de imagen no reconocido");
  const Loader load = loader_for(*format);
  if (!load) {
    return err(std::string("The image format ") + kFormatNames[size_t(*format)] +
               " is not supported");
  }
  if (*format == ImageFormat::jpeg) {
    if (auto work = check_jpeg_work(bytes); !work) return err(work.error());
  }
  ensure_vips();
  decoder_warnings = {};
  auto header = load_header(load, bytes, 1);
  if (!header) return err(header.error());
  if (!within_allowance(header->get())) return err("Memory limit exceeded");
  const int width = vips_image_get_width(header->get());
  const int height = vips_image_get_height(header->get());

  const int shrink =
      *format == ImageFormat::jpeg && box > 0 ? jpeg_shrink_for_box(width, height, box) : 1;
  if (shrink > 1) {
    header = load_header(load, bytes, shrink);
    if (!header) return err(header.error());
    if (vips_image_get_width(header->get()) != width / shrink ||
        vips_image_get_height(header->get()) != height / shrink) {
      return err("no se pudo reducir la imagen al decodificarla");
    }
  }
  VipsImage* pixels = vips_image_copy_memory(header->get());
  if (!pixels) return vips_failure("no se pudo decodificar la imagen");
  VImage image(pixels);
  decoder_warnings = {};
  return DecodedImage{*format, std::move(image), width, height, shrink};
}

}  // namespace

Result<DecodedImage> decode_image(std::span<const uint8_t> bytes) {
  return decode(bytes, 0);
}

Result<DecodedImage> decode_image_for_box(std::span<const uint8_t> bytes, int box) {
  return decode(bytes, box);
}

// Each pixel of the result then still averages at least 4 x 4 decoded ones, so
// what the scaling's own filter does differently from an area average stays a
// small part of it. It also leaves every picture normalisation keeps as it is (at
// most 1400 on a side, under 2 x 4 x 192) decoded in full, its thumbnail unchanged.
int jpeg_shrink_for_box(int width, int height, int box) {
  constexpr int kPerSide = 4;
  const Size fit = fit_in_box(width, height, box);
  for (int shrink : {8, 4, 2}) {
    if (width / shrink >= kPerSide * fit.width && height / shrink >= kPerSide * fit.height) {
      return shrink;
    }
  }
  return 1;
}

Result<VImage> resize_lanczos3(VipsImage* image, int width, int height) {
  g_object_ref(image);
  VImage current(image);
  const int box_h = box_factor(vips_image_get_width(image), width);
  const int box_v = box_factor(vips_image_get_height(image), height);
  if (box_h > 1 || box_v > 1) {
    VipsImage* out = nullptr;
    auto shrunk = done(vips_shrink(current.get(), &out, double(box_h), double(box_v), nullptr), out,
                       "no se pudo reducir la imagen");
    if (!shrunk) return shrunk;
    current = std::move(*shrunk);
  }
  const double h = double(vips_image_get_width(current.get())) / width;
  const double v = double(vips_image_get_height(current.get())) / height;
  VipsImage* out = nullptr;
  auto reduced =
      done(vips_reduce(current.get(), &out, h, v, "kernel", VIPS_KERNEL_LANCZOS3, nullptr), out,
           "no se pudo reducir la imagen");
  if (!reduced) return reduced;
  if (vips_image_get_width(reduced->get()) != width ||
      vips_image_get_height(reduced->get()) != height) {
    return err("no se pudo reducir la imagen al tamaño pedido");
  }
  return reduced;
}

Result<VImage> to_rgb8(VipsImage* image) {
  constexpr const char* kFailed = "no se pudo convertir la imagen a RGB de 8 bits";
  g_object_ref(image);
  VImage current(image);
  // Replaces `current` by an operation's output.
  auto then = [&current](int rc, VipsImage*& out) -> Result<void> {
    auto next = done(rc, out, kFailed);
    if (!next) return err(next.error());
    current = std::move(*next);
    return {};
  };
  VipsImage* out = nullptr;
  if (vips_image_get_interpretation(image) == VIPS_INTERPRETATION_CMYK) {
    auto r = then(vips_colourspace(current.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out);
    if (!r) return err(r.error());
  }
  const int bands = vips_image_get_bands(current.get());
  if (bands < 3) {
    // Grey, with or without alpha: its first band in all three channels.
    out = nullptr;
    auto r = then(vips_extract_band(current.get(), &out, 0, nullptr), out);
    if (!r) return err(r.error());
    VipsImage* grey[3] = {current.get(), current.get(), current.get()};
    out = nullptr;
    r = then(vips_bandjoin(grey, &out, 3, nullptr), out);
    if (!r) return err(r.error());
  } else if (bands > 3) {
    // Alpha is dropped, not blended: transparent pixels show their stored colour.
    out = nullptr;
    auto r = then(vips_extract_band(current.get(), &out, 0, "n", 3, nullptr), out);
    if (!r) return err(r.error());
  }
  const VipsBandFormat format = vips_image_get_format(current.get());
  if (format != VIPS_FORMAT_UCHAR) {
    // 16-bit to 8-bit as the rounded v / 257, so full white stays 255.
    const double scale = format == VIPS_FORMAT_USHORT ? 1.0 / 257.0 : 1.0;
    out = nullptr;
    auto r = then(vips_linear1(current.get(), &out, scale, 0.5, nullptr), out);
    if (!r) return err(r.error());
    out = nullptr;
    r = then(vips_cast(current.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out);
    if (!r) return err(r.error());
  }
  out = nullptr;
  auto r = then(vips_copy(current.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
                out);
  if (!r) return err(r.error());
  return current;
}

Result<void> each_rgb8_row(VipsImage* image, const std::function<void(const uint8_t*)>& take) {
  VipsRegion* region = vips_region_new(image);
  if (!region) return vips_failure("no se pudieron leer los píxeles");
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  // Strips of about 4 MiB, at least one row.
  const int strip = std::max(1, int(4 * 1024 * 1024 / (size_t(width) * 3)));
  Result<void> outcome;
  for (int top = 0; top < height && outcome; top += strip) {
    VipsRect rect{0, top, width, std::min(strip, height - top)};
    if (vips_region_prepare(region, &rect) != 0) {
      outcome = vips_failure("no se pudieron leer los píxeles");
      break;
    }
    for (int y = top; y < top + rect.height; ++y) {
      take(reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(region, 0, y)));
    }
  }
  g_object_unref(region);
  return outcome;
}

Result<VImage> image_from_rgb8(const std::vector<uint8_t>& pixels, int width, int height) {
  ensure_vips();
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3,
                                                     VIPS_FORMAT_UCHAR);
  if (!image) return vips_failure("no se pudo crear la imagen");
  return VImage(image);
}

Result<std::vector<uint8_t>> encode_jpeg(VipsImage* rgb8, int quality) {
  void* buffer = nullptr;
  size_t length = 0;
  // libvips subsamples chroma by default below quality 90; pictures here never are.
  if (vips_jpegsave_buffer(rgb8, &buffer, &length, "Q", quality, "strip", TRUE, "interlace", FALSE,
                           "optimize_coding", FALSE, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                           nullptr) != 0) {
    return vips_failure("no se pudo codificar la imagen como JPEG");
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> jpeg(p, p + length);
  g_free(buffer);
  return jpeg;
}

Size fit_in_box(int width, int height, int box) {
  const double ratio = std::min(double(box) / width, double(box) / height);
  auto side = [ratio](int n) { return std::max(1, int(std::round(n * ratio))); };
  return {side(width), side(height)};
}

}  // namespace velmora

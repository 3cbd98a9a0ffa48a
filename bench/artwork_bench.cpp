// Two measurements of artwork decoding.
// Time: thumbnail (get_artwork's work on the window's thread) and normalisation of a
// normal 1200 x 1200 cover, a real 3000 x 3000 progressive cover, the hostile JPEGs of
// the fixtures and bare pictures on either side of the progressive work bound, each
// the median of a few runs in wall and processor time, with the thumbnail's ratio to
// the normal cover's; beside them each picture decoded straight by libvips without
// the check, as the thumbnail did before it, and the thumbnail from the picture
// decoded at full size, as it was before JPEGs were decoded scaled down, with the
// ratio of the two. Goal: no picture holds get_artwork more than 500 ms.
// Memory: normalisation and thumbnail of a grey picture whose decoded pixels take
// just under the 512 MiB allowance (a PNG of under a megabyte): each must peak below
// 1.25 times the allowance, so the decoded copy is the only full-size buffer. Each
// runs in a fresh process of its own (libvips's threads do not survive a bare fork),
// so its peak is its own.
// Usage: artwork_bench

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commands_session/artwork_image.h"
#include "commands_session/artwork_normalize.h"
#include "commands_session/artwork_thumbnail.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A cover-like colour picture: smooth gradients under some noise, so its JPEG has
// real coefficients to decode.
Bytes make_cover(int side, bool progressive) {
  VipsImage* ramp = nullptr;
  VipsImage* noise = nullptr;
  VipsImage* sum = nullptr;
  VipsImage* joined = nullptr;
  VipsImage* rgb = nullptr;
  void* buffer = nullptr;
  size_t length = 0;
  bool ok = vips_xyz(&ramp, side, side, nullptr) == 0 &&
            vips_gaussnoise(&noise, side, side, "sigma", 12.0, "mean", 0.0, nullptr) == 0;
  VipsImage* parts[3] = {nullptr, nullptr, nullptr};
  if (ok) {
    VipsImage* x = nullptr;
    VipsImage* y = nullptr;
    ok = vips_extract_band(ramp, &x, 0, nullptr) == 0 &&
         vips_extract_band(ramp, &y, 1, nullptr) == 0 &&
         vips_linear1(x, &parts[0], 200.0 / side, 20.0, nullptr) == 0 &&
         vips_linear1(y, &parts[1], 180.0 / side, 40.0, nullptr) == 0 &&
         vips_add(x, y, &sum, nullptr) == 0 &&
         vips_linear1(sum, &parts[2], 100.0 / side, 60.0, nullptr) == 0;
    if (x) g_object_unref(x);
    if (y) g_object_unref(y);
  }
  ok = ok && vips_bandjoin(parts, &joined, 3, nullptr) == 0;
  VipsImage* noisy = nullptr;
  ok = ok && vips_add(joined, noise, &noisy, nullptr) == 0 &&
       vips_cast(noisy, &rgb, VIPS_FORMAT_UCHAR, nullptr) == 0 &&
       vips_jpegsave_buffer(rgb, &buffer, &length, "Q", 90, "interlace", progressive, nullptr) == 0;
  for (VipsImage* i : {ramp, noise, sum, joined, rgb, noisy, parts[0], parts[1], parts[2]}) {
    if (i) g_object_unref(i);
  }
  if (!ok) std::fprintf(stderr, "%s\n", vips_error_buffer());
  const auto* p = static_cast<const uint8_t*>(buffer);
  Bytes bytes(p, p + length);
  g_free(buffer);
  return bytes;
}

// A flat grey JPEG whose entropy-coded data is left out: libjpeg decodes it as zeros
// with a warning, at the full cost of every pass. Baseline with one scan, or
// progressive with `scans` (at most 64).
Bytes bare_jpeg(int width, int height, int scans) {
  const bool progressive = scans > 0;
  Bytes out = {0xFF, 0xD8};
  auto segment = [&out](uint8_t marker, Bytes body) {
    const size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), body.begin(), body.end());
  };
  Bytes quant(65, 1);
  quant[0] = 0;
  segment(0xDB, quant);
  segment(progressive ? 0xC2 : 0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                                      uint8_t(width), 1, 1, 0x11, 0});
  Bytes dc_table(18, 0);
  dc_table[1] = 1;
  segment(0xC4, dc_table);
  Bytes ac_table = dc_table;
  ac_table[0] = 0x10;
  segment(0xC4, ac_table);
  segment(0xDA, {1, 1, 0, 0, uint8_t(progressive ? 0 : 63), 0});
  for (int k = 1; k < scans && k < 64; ++k) segment(0xDA, {1, 1, 0, uint8_t(k), uint8_t(k), 0});
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
  bool ok = false;
};

// Medians of a few runs, wall and processor time each; one run when it takes seconds.
Timing median_of(const std::function<bool()>& act) {
  std::vector<double> wall;
  std::vector<double> cpu;
  bool ok = true;
  for (int i = 0; i < 5 && (i == 0 || wall[0] < 1.0); ++i) {
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    ok = act() && ok;
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
    cpu.push_back(cpu_seconds() - c0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2] * 1e3, cpu[cpu.size() / 2] * 1e3, ok};
}

// What decoding did before the work check: libvips's loader straight into memory.
bool decode_unchecked(const Bytes& jpeg) {
  VipsImage* header = nullptr;
  if (vips_jpegload_buffer(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), &header, "fail_on",
                           VIPS_FAIL_ON_ERROR, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
    return false;
  VipsImage* pixels = vips_image_copy_memory(header);
  g_object_unref(header);
  if (pixels) g_object_unref(pixels);
  return pixels != nullptr;
}

struct Picture {
  const char* name;
  Bytes bytes;
};

// Answers whether every thumbnail took under 500 ms of processor time: on a shared
// machine wall time also counts other people's work.
bool time_pictures() {
  const std::string fixtures = VELMORA_SOURCE_DIR "/tests/fixtures/artwork/";
  const Picture pictures[] = {
      {"normal cover, 1200 x 1200 baseline", make_cover(1200, false)},
      {"normal cover, 1200 x 1200 progressive", make_cover(1200, true)},
      {"real cover, 3000 x 3000 progressive", make_cover(3000, true)},
      {"progressive_huge.jpg, 8000 x 8000, 95 scans", read_file(fixtures + "progressive_huge.jpg")},
      {"scans_101_stray.jpg, 1000 x 1000, 101 scans", read_file(fixtures + "scans_101_stray.jpg")},
      {"bare progressive, 3000 x 3000, 12 scans", bare_jpeg(3000, 3000, 12)},
      {"bare progressive, 3000 x 3000, 13 scans", bare_jpeg(3000, 3000, 13)},
      {"bare progressive, 6480 x 6480, 1 scan", bare_jpeg(6480, 6480, 1)},
      {"bare progressive, 10392 x 10392, 1 scan", bare_jpeg(10392, 10392, 1)},
      {"bare baseline, 10392 x 10392", bare_jpeg(10392, 10392, 0)},
  };
  std::printf("times in ms, wall/cpu; ratios of cpu time\n");
  std::printf("%-45s %8s | %-15s | %-15s %-7s | %-15s %-7s | %-15s | %s\n", "picture", "bytes",
              "decode unchecked", "thumbnail", "x normal", "full decode", "x full", "normalise",
              "outcome");
  double normal_cpu = 0;
  double worst = 0;
  const char* worst_name = "";
  for (const auto& p : pictures) {
    const Timing raw = median_of([&p] { return decode_unchecked(p.bytes); });
    const Timing thumb =
        median_of([&p] { return velmora::artwork_thumbnail(p.bytes).has_value(); });
    const Timing full = median_of([&p] {
      auto decoded = velmora::decode_image(p.bytes);
      return decoded && velmora::thumbnail_of(*decoded).has_value();
    });
    const Timing norm = median_of([&p] { return velmora::normalize_artwork(p.bytes).ok(); });
    const auto outcome = velmora::normalize_artwork(p.bytes);
    if (normal_cpu == 0) normal_cpu = thumb.cpu_ms;
    if (thumb.cpu_ms > worst) {
      worst = thumb.cpu_ms;
      worst_name = p.name;
    }
    // A refusal does no work on either side: no ratio.
    char to_full[16] = "      -";
    if (thumb.ok) std::snprintf(to_full, sizeof to_full, "%7.3f", thumb.cpu_ms / full.cpu_ms);
    std::printf(
        "%-45s %8zu | %6.1f/%6.1f   | %6.1f/%6.1f   %7.3f | %6.1f/%6.1f   %s | %6.1f/%6.1f   | "
        "%s\n",
        p.name, p.bytes.size(), raw.wall_ms, raw.cpu_ms, thumb.wall_ms, thumb.cpu_ms,
        thumb.cpu_ms / normal_cpu, full.wall_ms, full.cpu_ms, to_full, norm.wall_ms, norm.cpu_ms,
        outcome ? "accepted" : outcome.error().c_str());
    if (!thumb.ok) {
      std::printf("  thumbnail refused in %.1f us cpu, the unchecked decode took %.0f times that\n",
                  thumb.cpu_ms * 1e3, raw.cpu_ms / std::max(thumb.cpu_ms, 1e-6));
    }
  }
  const bool ok = worst < 500;
  std::printf("%s: every thumbnail under 500 ms (slowest %.0f ms: %s)\n\n", ok ? "PASS" : "FAIL",
              worst, worst_name);
  return ok;
}

constexpr int kWidth = 20000;
constexpr int kHeight = 25000;

bool write_grey_png(const std::string& path) {
  VipsImage* black = nullptr;
  VipsImage* grey = nullptr;
  bool ok = vips_black(&black, kWidth, kHeight, nullptr) == 0 &&
            vips_linear1(black, &grey, 1.0, 128.0, "uchar", TRUE, nullptr) == 0 &&
            vips_pngsave(grey, path.c_str(), "compression", 1, nullptr) == 0;
  if (!ok) std::fprintf(stderr, "%s\n", vips_error_buffer());
  if (grey) g_object_unref(grey);
  if (black) g_object_unref(black);
  return ok;
}

// The child's side: one measurement over the file.
int measure(const std::string& mode, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (mode == "normalize") return velmora::normalize_artwork(std::move(png)).ok() ? 0 : 1;
  return velmora::artwork_thumbnail(png) ? 0 : 1;
}

// Runs this program on one measurement and answers its peak resident size in kB,
// or -1 when it failed.
long child_peak_kb(const char* self, const char* mode, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, mode, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%s: %s in %.2f s, peak RSS %ld kB\n", mode, ok ? "done" : "failed", s,
              usage.ru_maxrss);
  return ok ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT("artwork_bench") != 0) return 2;
  if (argc == 3) return measure(argv[1], argv[2]);

  const bool fast = time_pictures();

  const auto path = (std::filesystem::temp_directory_path() / "velmora-artwork-bench.png").string();
  if (!write_grey_png(path)) return 2;
  std::printf("%d x %d grey PNG, %ju bytes\n", kWidth, kHeight,
              std::uintmax_t(std::filesystem::file_size(path)));
  const long limit_kb = long(velmora::kDecodeAllowance / 1024) * 5 / 4;
  bool ok = true;
  for (const char* mode : {"normalize", "thumbnail"}) {
    const long peak = child_peak_kb(argv[0], mode, path);
    ok = ok && peak > 0 && peak < limit_kb;
  }
  std::filesystem::remove(path);
  std::printf("%s (limit %ld kB)\n", ok ? "PASS" : "FAIL", limit_kb);
  return ok && fast ? 0 : 1;
}

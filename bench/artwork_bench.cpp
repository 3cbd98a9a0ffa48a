// Two measurements of artwork decoding.
// Time: decode, thumbnail (get_artwork's work, on the pool) and normalisation of covers
// as image editors save them, baseline and progressive (10 scans) from 1200 x 1200 to
// 8000 x 8000, of the hostile JPEGs of the fixtures and of bare pictures on either side
// of the progressive work bound, each the median of a few runs in wall and processor
// time, with the thumbnail's ratio to the normal cover's; beside them each picture
// decoded straight by libvips without the check, and the thumbnail from the picture
// decoded at full size, as it was before JPEGs were decoded scaled down, with the ratio
// of the two. Goal: a 6000 x 4000 progressive cover's thumbnail takes at most 1.5 s of
// processor time (and no act in the window waits for it: bench/window_artwork.py).
// Memory: normalisation and thumbnail of a grey picture whose decoded pixels take
// just under the 512 MiB allowance (a PNG of under a megabyte): each must peak below
// 1.25 times the allowance, so the decoded copy is the only full-size buffer. Then the
// peaks of the largest accepted JPEGs: the 8000 x 8000 progressive cover, and a bare
// progressive colour picture as large as the allowance and the work bound let pass,
// whose decoder holds every coefficient of the picture while it decodes. Each runs in a
// fresh process of its own (libvips's threads do not survive a bare fork), so its peak
// is its own.
// Usage: artwork_bench

#include <sys/resource.h>
#include <sys/types.h>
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
// real coefficients to decode, saved with libvips's defaults as an editor saves it.
Bytes make_cover(int width, int height, bool progressive) {
  VipsImage* ramp = nullptr;
  VipsImage* noise = nullptr;
  VipsImage* sum = nullptr;
  VipsImage* joined = nullptr;
  VipsImage* rgb = nullptr;
  void* buffer = nullptr;
  size_t length = 0;
  const double side = std::max(width, height);
  bool ok = vips_xyz(&ramp, width, height, nullptr) == 0 &&
            vips_gaussnoise(&noise, width, height, "sigma", 12.0, "mean", 0.0, nullptr) == 0;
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
       vips_jpegsave_buffer(rgb, &buffer, &length, "interlace", progressive, nullptr) == 0;
  for (VipsImage* i : {ramp, noise, sum, joined, rgb, noisy, parts[0], parts[1], parts[2]}) {
    if (i) g_object_unref(i);
  }
  if (!ok) std::fprintf(stderr, "%s\n", vips_error_buffer());
  const auto* p = static_cast<const uint8_t*>(buffer);
  Bytes bytes(p, p + length);
  g_free(buffer);
  return bytes;
}

// A flat JPEG whose entropy-coded data is left out: libjpeg decodes it as zeros with
// a warning, at the full cost of every pass. Grey, or colour without subsampling.
// Baseline with one scan, or progressive with `scans` (at most 64): the DC scan of
// every component, then AC scans of one coefficient each, the first component's.
Bytes bare_jpeg(int width, int height, int scans, int components = 1) {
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
  Bytes frame = {8,
                 uint8_t(height >> 8),
                 uint8_t(height),
                 uint8_t(width >> 8),
                 uint8_t(width),
                 uint8_t(components)};
  for (int c = 1; c <= components; ++c) frame.insert(frame.end(), {uint8_t(c), 0x11, 0});
  segment(progressive ? 0xC2 : 0xC0, frame);
  Bytes dc_table(18, 0);
  dc_table[1] = 1;
  segment(0xC4, dc_table);
  Bytes ac_table = dc_table;
  ac_table[0] = 0x10;
  segment(0xC4, ac_table);
  Bytes first = {uint8_t(components)};
  for (int c = 1; c <= components; ++c) first.insert(first.end(), {uint8_t(c), 0});
  first.insert(first.end(), {0, uint8_t(progressive ? 0 : 63), 0});
  segment(0xDA, first);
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

constexpr const char* kGoalPicture = "real cover, 6000 x 4000 progressive";
constexpr double kGoalCpuMs = 1500;

// Answers whether the goal picture's thumbnail took at most 1.5 s of processor time: on
// a shared machine wall time also counts other people's work.
bool time_pictures() {
  const std::string fixtures = VELMORA_SOURCE_DIR "/tests/fixtures/artwork/";
  const Picture pictures[] = {
      {"normal cover, 1200 x 1200 baseline", make_cover(1200, 1200, false)},
      {"normal cover, 1200 x 1200 progressive", make_cover(1200, 1200, true)},
      {"real cover, 3000 x 3000 baseline", make_cover(3000, 3000, false)},
      {"real cover, 3000 x 3000 progressive", make_cover(3000, 3000, true)},
      {"real cover, 4000 x 4000 baseline", make_cover(4000, 4000, false)},
      {"real cover, 4000 x 4000 progressive", make_cover(4000, 4000, true)},
      {"real cover, 6000 x 4000 baseline", make_cover(6000, 4000, false)},
      {kGoalPicture, make_cover(6000, 4000, true)},
      {"real cover, 8000 x 8000 baseline", make_cover(8000, 8000, false)},
      {"real cover, 8000 x 8000 progressive", make_cover(8000, 8000, true)},
      {"progressive_huge.jpg, 8000 x 8000, 95 scans", read_file(fixtures + "progressive_huge.jpg")},
      {"scans_101_stray.jpg, 1000 x 1000, 101 scans", read_file(fixtures + "scans_101_stray.jpg")},
      {"bare progressive, 8000 x 8000, 12 scans", bare_jpeg(8000, 8000, 12)},
      {"bare progressive, 8000 x 8000, 13 scans", bare_jpeg(8000, 8000, 13)},
      {"bare progressive, 17281 x 17281, 1 scan", bare_jpeg(17281, 17281, 1)},
      {"bare progressive, 17282 x 17282, 1 scan", bare_jpeg(17282, 17282, 1)},
      {"bare baseline, 10392 x 10392", bare_jpeg(10392, 10392, 0)},
  };
  std::printf("times in ms, wall/cpu; ratios of cpu time\n");
  std::printf("%-45s %8s | %-15s | %-15s %-7s | %-15s %-7s | %-15s | %s\n", "picture", "bytes",
              "decode", "thumbnail", "x normal", "thumb, full size", "x full", "normalise",
              "outcome");
  double normal_cpu = 0;
  double goal_cpu = -1;
  for (const auto& p : pictures) {
    const Timing decode = median_of([&p] { return velmora::decode_image(p.bytes).ok(); });
    const Timing thumb =
        median_of([&p] { return velmora::artwork_thumbnail(p.bytes).has_value(); });
    const Timing full = median_of([&p] {
      auto decoded = velmora::decode_image(p.bytes);
      return decoded && velmora::thumbnail_of(*decoded).has_value();
    });
    const Timing norm = median_of([&p] { return velmora::normalize_artwork(p.bytes).ok(); });
    const auto outcome = velmora::normalize_artwork(p.bytes);
    if (normal_cpu == 0) normal_cpu = thumb.cpu_ms;
    if (std::string(p.name) == kGoalPicture) goal_cpu = thumb.ok ? thumb.cpu_ms : -1;
    // A refusal does no work on either side: no ratio.
    char to_full[16] = "      -";
    if (thumb.ok) std::snprintf(to_full, sizeof to_full, "%7.3f", thumb.cpu_ms / full.cpu_ms);
    std::printf(
        "%-45s %8zu | %6.1f/%6.1f   | %6.1f/%6.1f   %7.3f | %6.1f/%6.1f   %s | %6.1f/%6.1f   | "
        "%s\n",
        p.name, p.bytes.size(), decode.wall_ms, decode.cpu_ms, thumb.wall_ms, thumb.cpu_ms,
        thumb.cpu_ms / normal_cpu, full.wall_ms, full.cpu_ms, to_full, norm.wall_ms, norm.cpu_ms,
        outcome ? "accepted" : outcome.error().c_str());
    if (!thumb.ok) {
      const Timing raw = median_of([&p] { return decode_unchecked(p.bytes); });
      std::printf("  thumbnail refused in %.1f us cpu; decoded by libvips unchecked: %.0f ms cpu\n",
                  thumb.cpu_ms * 1e3, raw.cpu_ms);
    }
  }
  const bool ok = goal_cpu >= 0 && goal_cpu <= kGoalCpuMs;
  std::printf(
      "%s: the thumbnail of a %s takes %.0f ms of processor time (goal %.0f ms, ratio %.2f)\n\n",
      ok ? "PASS" : "FAIL", kGoalPicture, goal_cpu, kGoalCpuMs, goal_cpu / kGoalCpuMs);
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
// This process's own peak resident size in kB. A child's ru_maxrss would also count the
// parent's pages it held between fork and exec.
long own_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The child's side: one measurement over the file; its peak goes to standard output.
int measure(const std::string& mode, const std::string& path) {
  Bytes picture = read_file(path);
  const bool ok = mode == "normalize" ? velmora::normalize_artwork(std::move(picture)).ok()
                                      : velmora::artwork_thumbnail(picture).has_value();
  std::printf("%ld\n", own_peak_kb());
  return ok ? 0 : 1;
}

// Runs this program on one measurement and answers its peak resident size in kB,
// or -1 when it failed.
long child_peak_kb(const char* self, const char* mode, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, mode, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[64] = {};
  const ssize_t n = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n > 0;
  const long peak = ok ? std::strtol(text, nullptr, 10) : -1;
  std::printf("%s: %s in %.2f s, peak RSS %ld kB\n", mode, ok ? "done" : "failed", s, peak);
  return peak;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The largest progressive colour picture without subsampling that passes both the
// allowance (w x h x 3 bytes) and the work bound in 3 scans: its decoder holds two bytes
// for each of its 3 x w x h coefficients, twice the allowance, while it decodes.
constexpr int kLargestSide = 13377;

// Peak memory of a thumbnail (and a normalisation) of the largest accepted JPEGs, each in
// a process of its own; reported beside the allowance, not bounded by it.
void jpeg_peaks(const char* self) {
  const auto dir = std::filesystem::temp_directory_path();
  const struct {
    const char* name;
    Bytes bytes;
  } pictures[] = {
      {"real cover, 8000 x 8000 progressive", make_cover(8000, 8000, true)},
      {"bare progressive colour, 13377 x 13377, 3 scans",
       bare_jpeg(kLargestSide, kLargestSide, 3, 3)},
  };
  for (const auto& p : pictures) {
    const auto path = (dir / "velmora-artwork-bench.jpg").string();
    if (!write_file(path, p.bytes)) return;
    std::printf("%s, %zu bytes, %s\n", p.name, p.bytes.size(),
                velmora::decode_image_for_box(p.bytes, 192) ? "accepted" : "refused");
    for (const char* mode : {"thumbnail", "normalize"}) child_peak_kb(self, mode, path);
    std::filesystem::remove(path);
  }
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
  std::printf("%s (limit %ld kB)\n\n", ok ? "PASS" : "FAIL", limit_kb);
  jpeg_peaks(argv[0]);
  return ok && fast ? 0 : 1;
}

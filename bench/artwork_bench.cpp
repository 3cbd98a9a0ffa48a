// Normalisation and thumbnail of a grey picture whose decoded pixels take just under
// the 512 MiB allowance (a PNG of under a megabyte): each must peak below 1.25 times
// the allowance, so the decoded copy is the only full-size buffer.
// Each measurement runs in a fresh process of its own (libvips's threads do not
// survive a bare fork), so its peak is its own.
// Usage: artwork_bench

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands_session/artwork_image.h"
#include "commands_session/artwork_normalize.h"
#include "commands_session/artwork_thumbnail.h"

namespace {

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
  return ok ? 0 : 1;
}

// What the audio proof costs a tag write: on copies of one song (the processing bench's
// small song by default; give a 4-minute one at 192 kb/s with a large cover to see a
// real album's), the demuxer view of the file alone, and the whole write with its
// proofs and read-back, medians of several runs taken in turns; the proof is two views.
// Usage: audio_proof_bench [song] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands_session/tags/audio_file.h"
#include "commands_session/tags/audio_packets.h"
#include "commands_session/tags/write_tags.h"

// Plans name only the fields they set; the rest stay none.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  const fs::path song = argc > 1
                            ? fs::path(argv[1])
                            : fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/bench/song_47k.mp3";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  const fs::path dir = fs::temp_directory_path() / "velmora-proof-bench";
  fs::create_directories(dir);
  auto opened = open_audio_file(song.string(), false);
  if (!opened) {
    std::fprintf(stderr, "cannot read %s: %s\n", song.c_str(), opened.error().c_str());
    return 1;
  }
  const AudioFormat format = opened->format;
  std::vector<double> views, writes;
  const TagData plan{.title = "Nuevo Título", .artist = "Nuevo Artista", .album = "Álbum"};
  for (int i = 0; i < runs; ++i) {
    const fs::path copy = dir / ("song-" + std::to_string(i) + song.extension().string());
    fs::copy_file(song, copy, fs::copy_options::overwrite_existing);
    auto start = Clock::now();
    const auto view = audio_view(copy.string(), format);
    views.push_back(seconds_since(start));
    if (!view) {
      std::fprintf(stderr, "view failed: %s\n", view.error().c_str());
      return 1;
    }
    start = Clock::now();
    const auto written = write_tags(copy.string(), plan, ArtworkKeep{}, Id3Version::v23);
    writes.push_back(seconds_since(start));
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
      return 1;
    }
    fs::remove(copy);
  }
  const double view = median(views), write = median(writes);
  std::printf("%s: %.1f MB\n", song.filename().c_str(),
              static_cast<double>(fs::file_size(song)) / 1e6);
  std::printf("one demuxer view   %7.2f ms (median of %d)\n", view * 1e3, runs);
  std::printf("proof (two views)  %7.2f ms\n", 2 * view * 1e3);
  std::printf("whole write_tags   %7.2f ms; the proof is %.0f%% of it\n", write * 1e3,
              100.0 * 2 * view / write);
  std::printf("load average %.2f\n", load_average());
  fs::remove_all(dir);
  return 0;
}

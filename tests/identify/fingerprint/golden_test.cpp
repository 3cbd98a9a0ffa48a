// Today's analysis of every audio fixture and of a few generated signals, pinned
// exactly: the raw fingerprint item by item (through a digest), the declared
// duration, the tempo and the key. Any change of decoding, mixing, resampling or
// the estimations shows here first.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>

#include "../features/signals.h"
#include "audio_tools.h"
#include "harness.h"
#include "identify/fingerprint/fingerprint.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Reduces a fingerprint to 64 hex digits, so that a change in one item shows without listing them
// all.
std::string sha256_of_items(const std::vector<uint32_t>& raw) {
  std::string bytes;
  for (uint32_t v : raw) {
    // Lowest byte first whatever the machine's own byte order: 0x01020304 is hashed as 04 03 02
    // 01.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((v >> shift) & 0xff);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char byte[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One line naming everything the analysis answered.
std::string describe(const Result<Fingerprint>& fp) {
  // A failed analysis is described by its message, so error texts are pinned as well.
  if (!fp) return "error " + fp.error();
  std::string out = std::to_string(fp->raw.size()) + " items " + sha256_of_items(fp->raw);
  out += " duration " + (fp->duration_secs ? number(*fp->duration_secs) : "none");
  // Having no features at all reads differently from features whose tempo or key was not found, as
  // in "bpm none key Dm".
  if (!fp->features) return out + " features none";
  const Features& f = *fp->features;
  return out + " bpm " + (f.bpm ? number(*f.bpm) : "none") + " key " + f.key.value_or("none");
}

// Uses a new database on every call, so each answer is computed and not read from a cache. The
// result is returned by value and does not depend on the temporary folder.
Result<Fingerprint> analyse(const fs::path& file) {
  test::TempDir dir;
  Guarded<Database> db;
  *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value());
  return analyze_audio(file.string(), db);
}

TEST(AnalysisGolden, EveryAudioFixture) {
  // Some lines agree on purpose: adpcm, alac, aiff and flac share one digest although their
  // containers differ, and float_nan matches float_clean. If one of such a group changes alone,
  // its own decoding path is the place to look.
  const std::map<std::string, std::string> expected = {
      {"absurd_rate.wav",
       "error No se pudo iniciar la huella: CannotResample(sample rate of 2147483647 Hz not "
       "supported)"},
      {"adpcm.wav",
       "3 items 54def6d4548c241a32f5f4761c14c13ca88a180a9533d970fa51d265aa66ef0e duration "
       "3.0545578231292518 features none"},
      {"alac.m4a",
       "3 items 54def6d4548c241a32f5f4761c14c13ca88a180a9533d970fa51d265aa66ef0e duration 3 "
       "features none"},
      {"cbr_no_header.mp3",
       "19 items 3d91f3d7da122b3c7f5bd70e6e1afce611a1ffb3fdc1d7e5126eea4f044f2dfd duration none "
       "features none"},
      {"channel_change.aac",
       "60 items 8800e24dbda269eee8965cb3e75156825e7d7ac1b0d72607446c38d771609663 duration none "
       "bpm 120 key C"},
      {"corrupt_middle.mp3",
       "56 items 9f024034808d6fedde4b84df225dd6dcbe32bb59ec90d8b462eeb4a48f13169c duration "
       "10.031020408163265 bpm 120 key C"},
      {"float_clean.wav",
       "11 items 3656c78427a25307d7adb23a401fa4839bd14506fe69dcd3a06a31560f6c1ef9 duration 4 "
       "features none"},
      {"float_nan.wav",
       "11 items 3656c78427a25307d7adb23a401fa4839bd14506fe69dcd3a06a31560f6c1ef9 duration 4 "
       "features none"},
      {"header_only.wav", "error No se pudo decodificar audio del archivo"},
      {"mono.aiff",
       "3 items 54def6d4548c241a32f5f4761c14c13ca88a180a9533d970fa51d265aa66ef0e duration 3 "
       "features none"},
      {"mono.flac",
       "3 items 54def6d4548c241a32f5f4761c14c13ca88a180a9533d970fa51d265aa66ef0e duration 3 "
       "features none"},
      {"mono_44k.wav",
       "11 items 1e495445321a6fc209ac68610b11463cc775d08e92146e1904c22fd5bd7d922a duration 4 "
       "features none"},
      {"music.mp3",
       "108 items 7c96dcc5ca2e817e9a3cd2702608456438eb48f872682ae5fe031f4903d9dc2a duration none "
       "bpm 120 key C"},
      {"one_frame.wav", "error El audio es demasiado corto para calcular la huella"},
      {"rate_1000.wav", "error No se pudo iniciar la huella: SampleRateTooLow"},
      {"rate_1001.wav",
       "3 items ebafaed5de736558524154e63bd6c8015c252366c962b152678e67db2bf89193 duration 10 bpm "
       "none key Dm"},
      {"stereo.aac",
       "60 items c228b283e7c5be5d630dceac3b701f6118959b531d11911e17d73711dd06028f duration none "
       "bpm 120 key C"},
      {"stereo.m4a",
       "59 items c1c5f29cda0bd223dfaf9efeed5c8cbe18dafba61933370730f3916524d7b817 duration 10 bpm "
       "120 key C"},
      {"stereo.mp3",
       "59 items 6a6089f926a10aa606d2c7d97f1513660d1b475c3ea3761c6b763949f09b46ab duration "
       "10.031020408163265 bpm 120 key C"},
      {"surround51.m4a",
       "11 items 4a30e199a18ea588a4c999c2d7e0ddfc6ce440496adfda67594dc41b18c31a11 duration 4 "
       "features none"},
      {"truncated.mp3",
       "19 items b2447e16c41b44ca2d52453010b77bd820ad2ee409985ee161deeab575e5da6f duration "
       "10.031020408163265 features none"},
  };
  // Directory order is unspecified; the map sorts by file name, so failures are listed in a stable
  // order.
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::directory_iterator(test::fixture("audio"))) {
    seen[entry.path().filename().string()] = describe(analyse(entry.path()));
  }
  for (const auto& [name, line] : seen) {
    const auto found = expected.find(name);
    // Printed in the form of a row of the table above, so an intended change can be copied in. A
    // fixture without a row fails here too.
    EXPECT_TRUE(found != expected.end() && found->second == line)
        << "{\"" << name << "\", \"" << line << "\"},";
  }
  // The loop visits only files that exist; the count catches a row whose fixture is gone.
  EXPECT_EQ(seen.size(), expected.size());
}

// Pins signals made by the test itself at several rates and channel counts, which go through the
// WAV path and need no stored fixture. The strings depend on the generators in signals.h and on
// the scaling in to_s16, so changing either one changes them too.
TEST(AnalysisGolden, GeneratedSignals) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    std::vector<float> signal;
    const char* expected;
  };
  const Case cases[] = {
      {"clicks at 128 BPM, 44.1 kHz stereo", 44100, 2, test::click_track(128, 20, 44100),
       "140 items 9b2cdc42e8ca585ed0feeac0e16021bf693ed46c261795a21771bda0a4d8d72f duration 20 bpm "
       "127.59999847412109 key Bbm"},
      {"clicks at 93 BPM, 96 kHz stereo", 96000, 2, test::click_track(93, 12, 96000),
       "75 items 6dbf17989346e2843b48511c07331710f49b71fdb007c8403ec362b1b5899100 duration 12 bpm "
       "93 key Bb"},
      {"clicks at 120 BPM, 22.05 kHz mono", 22050, 1, test::click_track(120, 9, 22050),
       "51 items 9a124612e83a07187fc08b3fb1387173e69fb02394c805560d1f69eb730383b1 duration 9 bpm "
       "120 key F#"},
      {"A minor chords, 48 kHz mono", 48000, 1,
       test::chord_progression({{45, 57, 60, 64}, {50, 62, 65, 69}, {52, 56, 59, 64}}, 1.5f, 3,
                               48000),
       "88 items 52e15efe53da3cd7d0c2d0d6f86e59aa36e9ddc0f66af571c54ad60867cb06aa duration 13.5 "
       "bpm 80 key Am"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // Every case overwrites the same file. That works because analyse starts with an empty
    // database, so the previous signal's result cannot be returned for this path.
    const fs::path file = dir.path() / "signal.wav";
    test::write_wav(file, c.rate, c.channels, test::to_s16(c.signal, c.channels));
    EXPECT_EQ(describe(analyse(file)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmora

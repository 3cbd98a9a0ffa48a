/*
 * Runs analyze_audio end to end on audio fixtures and on files written during the test, and judges
 * the result against outside tools, fixed values or a second run. Except for the last test, which
 * uses the application state's database, analyses go through an Analysis object holding a fresh
 * database, so a cached answer can come only from an earlier run on that same object. Comparisons
 * with fpcalc are left out where the tool is not installed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "../features/signals.h"
#include "audio_tools.h"
#include "harness.h"
#include "identify/cache.h"
#include "identify/fingerprint/decoder.h"
#include "identify/fingerprint/fingerprint.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string audio(const std::string& name) {
  return test::fixture("audio/" + name).string();
}

// An analysis with a database of its own. The member order matters: dir is built first and
// destroyed last, so the database is gone before the folder object that holds its file. Make a new
// one per case when an earlier cached result must not answer.
struct Analysis {
  test::TempDir dir;
  Guarded<Database> db;
  Analysis() {
    *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value());
  }
  Result<Fingerprint> run(const std::string& path) { return analyze_audio(path, db); }
};

// Counts the rows of the cache table while holding the database lock until return; the statement
// is destroyed before the lock is released because it is declared after it.
int64_t cached_entries(Guarded<Database>& db) {
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn->get(), "SELECT count(*) FROM api_cache");
  if (!stmt) return 0;  // no table: nothing was ever cached
  auto row = stmt->step();
  // count(*) yields one row even on an empty table, so the row test only covers a step that failed
  // or gave nothing.
  return row && *row ? stmt->integer(0) : 0;
}

// Runs a test part with another working folder.
struct InFolder {
  // Initialised before the constructor body runs, so it still sees the old folder.
  fs::path was = fs::current_path();
  explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
  // Runs on an early return from a failed ASSERT too, so later tests do not inherit the folder.
  ~InFolder() { fs::current_path(was); }
};

TEST(Analysis, SameAsFpcalcOnMonoWav) {
  if (!test::have_tool("fpcalc")) GTEST_SKIP() << "fpcalc missing";
  Analysis a;
  auto fp = a.run(audio("mono_44k.wav"));
  ASSERT_TRUE(fp.ok()) << fp.error();
  EXPECT_EQ(fp->raw, test::fpcalc_raw(audio("mono_44k.wav")));
  EXPECT_EQ(fp->compressed, test::fpcalc_compressed(audio("mono_44k.wav")));
  // The compressed form uses the URL-safe base64 alphabet without '=' padding; npos means no other
  // character occurs.
  EXPECT_EQ(fp->compressed.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(Analysis, CloseToFpcalcOnEveryContainer) {
  if (!test::have_tool("fpcalc")) GTEST_SKIP() << "fpcalc missing";
  struct Case {
    const char* name;
    // Lowest accepted share of equal bits; 1.0 demands identity. With the 59 items of stereo.mp3
    // there are 1888 bits, so 0.99 lets 18 of them differ but not 19.
    double agreement;
    bool via_pcm;  // fpcalc fails on IMA ADPCM: it reads FFmpeg's PCM decode of it instead
  };
  // Float decoders' samples are rounded to 16 bits by swresample in fpcalc and by
  // truncation here; six channels mixed down amplify that on a short file.
  const Case cases[] = {{"stereo.mp3", 0.99, false},       {"stereo.m4a", 0.99, false},
                        {"stereo.aac", 0.99, false},       {"mono.flac", 1.0, false},
                        {"alac.m4a", 1.0, false},          {"mono.aiff", 1.0, false},
                        {"adpcm.wav", 1.0, true},          {"surround51.m4a", 0.98, false},
                        {"cbr_no_header.mp3", 0.99, false}};
  test::TempDir dir;
  for (const Case& c : cases) {
    Analysis a;
    auto fp = a.run(audio(c.name));
    ASSERT_TRUE(fp.ok()) << c.name << ": " << fp.error();
    fs::path refereed = audio(c.name);
    if (c.via_pcm) {
      refereed = dir.path() / "pcm.wav";
      test::run_command("ffmpeg -loglevel quiet -y -i " + test::quoted(audio(c.name)) +
                        " -c:a pcm_s16le " + test::quoted(refereed));
    }
    const std::vector<uint32_t> reference = test::fpcalc_raw(refereed);
    // bit_agreement answers 0 for unequal lengths, so this separate check shows whether the length
    // or the content is what differs.
    EXPECT_EQ(fp->raw.size(), reference.size()) << c.name;
    EXPECT_GE(test::bit_agreement(fp->raw, reference), c.agreement) << c.name;
  }
}

// A duration is reported only where the file states one; an estimate must come out as no value,
// not as a rough number.
TEST(Analysis, DeclaredDurationsOnly) {
  struct Case {
    const char* name;
    bool declared;  // false: FFmpeg could only estimate it
  };
  const Case cases[] = {{"mono_44k.wav", true},       {"stereo.mp3", true},
                        {"stereo.m4a", true},         {"mono.flac", true},
                        {"alac.m4a", true},           {"adpcm.wav", true},
                        {"mono.aiff", true},          {"stereo.aac", false},
                        {"cbr_no_header.mp3", false}, {"channel_change.aac", false}};
  for (const Case& c : cases) {
    Analysis a;
    auto fp = a.run(audio(c.name));
    ASSERT_TRUE(fp.ok()) << c.name << ": " << fp.error();
    // Has to stop the test on a mismatch, because the value is dereferenced below.
    ASSERT_EQ(fp->duration_secs.has_value(), c.declared) << c.name;
    if (c.declared) {
      // ffprobe is required here: without it the output is empty, no number can be read from it
      // and the next assertion fails.
      const auto probed = test::ffprobe_duration(audio(c.name));
      ASSERT_TRUE(probed) << c.name;
      EXPECT_NEAR(*fp->duration_secs, *probed, 0.06) << c.name;
    }
  }
}

TEST(Analysis, Failures) {
  test::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The expected answer is the same open error as for a missing file, given without waiting.
  const fs::path fifo = dir.path() / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path text = dir.path() / "notes.mp3";
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and
  // closed before the analysis reads it.
  std::ofstream(text) << "these are not the sounds you are looking for\n";
  const std::string missing = (dir.path() / "gone.flac").string();
  // A playlist that names a real audio file: FFmpeg would read that file instead.
  const fs::path playlist = dir.path() / "playlist.mp3";
  // The .mp3 name hides a playlist, so the extension alone must not decide how the content is
  // read.
  std::ofstream(playlist) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:11\n#EXTINF:10.0,\n"
                          << audio("stereo.aac") << "\n#EXT-X-ENDLIST\n";
  // A concat script: its demuxer opens the names it lists, relative to the working folder.
  fs::copy_file(audio("mono.flac"), dir.path() / "inner.flac");
  const fs::path script = dir.path() / "script.mp3";
  std::ofstream(script) << "ffconcat version 1.0\nfile inner.flac\n";
  // inner.flac now lies in the working folder, so the script's entry would be found if its demuxer
  // ran. audio() is called again below, so its paths have to hold from any folder. Being declared
  // after dir, this restores the old folder before dir is destroyed.
  const InFolder in_dir(dir.path());
  // A session description: its demuxer would listen for the stream it announces.
  const fs::path session = dir.path() / "session.mp3";
  std::ofstream(session) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\n"
                            "t=0 0\r\nm=audio 45678 RTP/AVP 0\r\n";
  struct Case {
    std::string path;
    std::string message;
  };
  // The cases fail at successive stages: opening, recognising the format, decoding, having enough
  // samples, and starting the fingerprint. Messages are compared whole, and only the open errors
  // carry the path. The playlist, the script and the session description must fail exactly as
  // plain text does, which shows that none of them was followed.
  const Case cases[] = {
      {missing, "No se pudo abrir " + missing},
      {fifo.string(), "No se pudo abrir " + fifo.string()},
      {text.string(),
       "Formato de audio no compatible: unsupported feature: core (probe): no suitable format "
       "reader found"},
      {playlist.string(),
       "Formato de audio no compatible: unsupported feature: core (probe): no suitable format "
       "reader found"},
      {script.string(),
       "Formato de audio no compatible: unsupported feature: core (probe): no suitable format "
       "reader found"},
      {session.string(),
       "Formato de audio no compatible: unsupported feature: core (probe): no suitable format "
       "reader found"},
      {audio("header_only.wav"), "No se pudo decodificar audio del archivo"},
      {audio("one_frame.wav"), "El audio es demasiado corto para calcular la huella"},
      {audio("rate_1000.wav"), "No se pudo iniciar la huella: SampleRateTooLow"},
      {audio("absurd_rate.wav"),
       "No se pudo iniciar la huella: CannotResample(sample rate of 2147483647 Hz not supported)"},
  };
  for (const Case& c : cases) {
    // A new database per case, so the count of zero below speaks for this file alone.
    Analysis a;
    auto fp = a.run(c.path);
    ASSERT_FALSE(fp.ok()) << c.path;
    EXPECT_EQ(fp.error(), c.message) << c.path;
    // Nothing is cached for a failed analysis.
    EXPECT_EQ(cached_entries(a.db), 0) << c.path;
  }
  // The other side of the rate limit: 1000 Hz is refused above, 1001 Hz must pass.
  Analysis a;
  EXPECT_TRUE(a.run(audio("rate_1001.wav")).ok());
}

TEST(Analysis, StreamThatChangesChannelCount) {
  // Chromaprint aborts the process on a buffer that is not whole frames; the mono
  // half is reshaped to the stereo half's two channels.
  Analysis a;
  // Runs before the tool check, so the change of channels is exercised even without fpcalc.
  auto fp = a.run(audio("channel_change.aac"));
  ASSERT_TRUE(fp.ok()) << fp.error();
  if (!test::have_tool("fpcalc")) return;
  // Referee: FFmpeg's own mono mix of the whole stream.
  test::TempDir dir;
  const fs::path mono = dir.path() / "mono.wav";
  test::run_command("ffmpeg -loglevel quiet -y -i " + test::quoted(audio("channel_change.aac")) +
                    " -ac 1 -ar 44100 " + test::quoted(mono));
  const std::vector<uint32_t> reference = test::fpcalc_raw(mono);
  ASSERT_FALSE(reference.empty());
  // The two conversions may end at slightly different points, so one item more or less is
  // accepted.
  EXPECT_NEAR(static_cast<double>(fp->raw.size()), static_cast<double>(reference.size()), 1.0);
  // bit_agreement needs equal lengths, so both prints are cut to the shorter one before comparing.
  const size_t n = std::min(fp->raw.size(), reference.size());
  EXPECT_GE(test::bit_agreement(
                std::vector<uint32_t>(fp->raw.begin(), fp->raw.begin() + static_cast<long>(n)),
                std::vector<uint32_t>(reference.begin(), reference.begin() + static_cast<long>(n))),
            0.95);
}

// The two files differ in their NaN samples, and the prints must still match item by item. Both
// runs share a database, but entries are kept per file, so the first does not answer for the
// second.
TEST(Analysis, NotANumberSamplesReadAsSilence) {
  Analysis a;
  auto with_nan = a.run(audio("float_nan.wav"));
  auto clean = a.run(audio("float_clean.wav"));
  ASSERT_TRUE(with_nan.ok()) << with_nan.error();
  ASSERT_TRUE(clean.ok()) << clean.error();
  EXPECT_EQ(with_nan->raw, clean->raw);
}

TEST(Analysis, DamagedFilesKeepWhatDecodes) {
  Analysis a;
  auto whole = a.run(audio("stereo.mp3"));
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto truncated = a.run(audio("truncated.mp3"));
  ASSERT_TRUE(truncated.ok()) << truncated.error();
  EXPECT_LT(truncated->raw.size(), whole->raw.size());
  // Packets that fail to decode are skipped; the rest of the file still counts,
  // and FFmpeg's complaints about them never reach standard error.
  testing::internal::CaptureStderr();
  auto corrupt = a.run(audio("corrupt_middle.mp3"));
  // Taken before the result is asserted, so the capture has ended even if the analysis failed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(corrupt.ok()) << corrupt.error();
  // At most eight items may be lost. The 8 is added on the left because subtracting unsigned sizes
  // could wrap around: 56 items against 59 gives 64 >= 59.
  EXPECT_GE(corrupt->raw.size() + 8, whole->raw.size());
  // The damage lies in the middle, so the start of the print must be untouched.
  EXPECT_EQ(corrupt->raw.front(), whole->raw.front());
}

// Writes the same clicks as a 125 second file and as its first 120 seconds; equal prints and tempo
// show that the tail has no influence.
TEST(Analysis, OnlyTheFirst120Seconds) {
  test::TempDir dir;
  const std::vector<float> clicks = test::click_track(100, 125);
  const std::vector<int16_t> samples = test::to_s16(clicks, 1);
  const fs::path longer = dir.path() / "long.wav", exact = dir.path() / "exact.wav";
  test::write_wav(longer, 11025, 1, samples);
  // The signal is mono, so samples equal frames and 11025 * 120 = 1323000 of them make exactly 120
  // seconds.
  test::write_wav(exact, 11025, 1,
                  std::vector<int16_t>(samples.begin(), samples.begin() + 11025 * 120));
  Analysis a;
  auto cut = a.run(longer.string());
  auto whole = a.run(exact.string());
  ASSERT_TRUE(cut.ok() && whole.ok());
  EXPECT_EQ(cut->raw, whole->raw);
  ASSERT_TRUE(cut->features && whole->features);
  EXPECT_EQ(cut->features->bpm, whole->features->bpm);
  // The duration is that of the whole file, not of the 120 seconds analysed.
  EXPECT_NEAR(*cut->duration_secs, 125.0, 1e-9);
  if (test::have_tool("fpcalc")) {
    EXPECT_EQ(cut->raw, test::fpcalc_raw(longer));
  }
}

// Covers the way from a file to its features at two rates and channel counts. Both signals last
// well beyond the length that features need: 20 seconds of clicks, and 3 chords * 1.5 s * 3 rounds
// = 13.5 seconds.
TEST(Analysis, TempoAndKeyOfFiles) {
  test::TempDir dir;
  const fs::path clicks = dir.path() / "clicks.wav", chords = dir.path() / "chords.wav";
  test::write_wav(clicks, 44100, 2, test::to_s16(test::click_track(128, 20, 44100), 2));
  test::write_wav(
      chords, 48000, 1,
      test::to_s16(test::chord_progression({{45, 57, 60, 64}, {50, 62, 65, 69}, {52, 56, 59, 64}},
                                           1.5f, 3, 48000),
                   1));
  Analysis a;
  auto beat = a.run(clicks.string());
  ASSERT_TRUE(beat.ok()) << beat.error();
  ASSERT_TRUE(beat->features && beat->features->bpm);
  // The estimate is not exact: this signal comes out at about 127.6, so one BPM of slack is left.
  EXPECT_NEAR(*beat->features->bpm, 128.0f, 1.0f);
  auto key = a.run(chords.string());
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->features);
  EXPECT_EQ(key->features->key, "Am");
}

// The same clicks at 6 and 9 seconds lie on either side of the limit. Too short a file still
// succeeds with a fingerprint and merely has no features.
TEST(Analysis, FeaturesNeedMoreThanEightSeconds) {
  test::TempDir dir;
  const fs::path six = dir.path() / "six.wav", nine = dir.path() / "nine.wav";
  test::write_wav(six, 22050, 1, test::to_s16(test::click_track(120, 6, 22050), 1));
  test::write_wav(nine, 22050, 1, test::to_s16(test::click_track(120, 9, 22050), 1));
  Analysis a;
  auto short_one = a.run(six.string());
  ASSERT_TRUE(short_one.ok()) << short_one.error();
  EXPECT_FALSE(short_one->features);
  auto long_one = a.run(nine.string());
  ASSERT_TRUE(long_one.ok()) << long_one.error();
  EXPECT_TRUE(long_one->features);
}

TEST(Analysis, ExtensionHint) {
  struct Case {
    const char* path;
    std::optional<std::string> hint;
  };
  // Only the text after the last dot of the last path component counts, in lower case. A leading
  // dot or a dot in a folder name gives no hint, nor do bytes that are not valid UTF-8, and
  // lower-casing reaches beyond ASCII.
  const Case cases[] = {{"/m/a.MP3", "mp3"},          {"/m/a.b.Flac", "flac"},
                        {"/m/.hidden", std::nullopt}, {"/m/noext", std::nullopt},
                        {"/m/..", std::nullopt},      {"/m.d/x", std::nullopt},
                        {"/m/x.\xff", std::nullopt},  {"/m/x.ÄÄC", "ääc"}};
  for (const Case& c : cases) EXPECT_EQ(extension_hint(c.path), c.hint) << c.path;
  test::TempDir dir;
  const fs::path upper = dir.path() / "SONG.MP3";
  fs::copy_file(audio("stereo.mp3"), upper);
  Analysis a;
  EXPECT_TRUE(a.run(upper.string()).ok());
}

// Follows one cache entry through its life: written by the first run, answered from, replaced when
// unreadable, and left behind when the file changes.
TEST(Analysis, CachedPerFileForEver) {
  test::TempDir dir;
  const fs::path file = dir.path() / "Track.FLAC";
  fs::copy_file(audio("mono.flac"), file);
  Analysis a;
  auto first = a.run(file.string());
  ASSERT_TRUE(first.ok()) << first.error();
  const std::optional<std::string> key = fingerprint_cache_key(file.string());
  ASSERT_TRUE(key);
  EXPECT_EQ(cache_get(a.db, *key, kCacheForever), fingerprint_json(*first));

  // The second call answers from the cache without decoding.
  cache_put(a.db, *key, R"({"raw":[1,2],"compressed":"AQ"})");
  auto cached = a.run(file.string());
  ASSERT_TRUE(cached.ok());
  // Decoding this file could not give these two items, so they prove that the planted entry was
  // used.
  EXPECT_EQ(cached->raw, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(cached->duration_secs, std::nullopt);
  EXPECT_FALSE(cached->features);

  // An entry that does not read is a miss and is replaced.
  cache_put(a.db, *key, R"({"raw":[1,2]})");
  // The planted entry lacks "compressed", which parse_fingerprint requires, so the file is decoded
  // again and the entry overwritten.
  auto again = a.run(file.string());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->raw, first->raw);
  EXPECT_EQ(cache_get(a.db, *key, kCacheForever), fingerprint_json(*first));

  // A rewritten file has a new key; the path's case does not matter.
  const fs::path other_case = dir.path() / "track.flac";
  fs::copy_file(file, other_case);
  struct stat st {};
  ::stat(file.c_str(), &st);
  // A copy gets times of its own. utimensat takes the access time first and the modification time
  // second; copying both leaves only the letter case of the name different.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, other_case.c_str(), times, 0);
  EXPECT_EQ(fingerprint_cache_key(other_case.string()), key);
  // Appending changes both the size and the modification time.
  std::ofstream(file, std::ios::app) << "tail";
  EXPECT_NE(fingerprint_cache_key(file.string()), key);
  EXPECT_EQ(fingerprint_cache_key((dir.path() / "missing.flac").string()), std::nullopt);
}

TEST(Analysis, FourAtOnceGiveWhatEachGivesAlone) {
  // Four analyses run in parallel in the program: shared FFT plans, decoders and
  // the database lock must not make them disagree.
  const std::vector<std::string> names = {"stereo.mp3", "stereo.m4a", "mono.flac",
                                          "surround51.m4a"};
  // The reference results, each made with a database of its own and nothing running beside it.
  std::vector<Fingerprint> alone;
  for (const auto& name : names) {
    Analysis a;
    alone.push_back(a.run(audio(name)).value());
  }
  for (int round = 0; round < 2; ++round) {
    // New in each round, otherwise the second round would be answered from the first one's cache
    // instead of decoding.
    Analysis shared;
    // Sized before the threads start and never resized; each thread writes only its own slot, so
    // no lock is needed.
    std::vector<std::optional<Fingerprint>> together(names.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i) {
      // The index is copied because the loop goes on changing it; the rest is captured by
      // reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i] {
        auto fp = shared.run(audio(names[i]));
        // A failure leaves the slot empty and is reported after the join, on the test's own
        // thread.
        if (fp) together[i] = std::move(fp).value();
      });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(together[i]) << names[i];
      EXPECT_EQ(fingerprint_json(*together[i]), fingerprint_json(alone[i])) << names[i];
    }
  }
}

TEST(Analysis, TaskOnTheBlockingPoolUsesTheStateDatabase) {
  test::Harness h;
  auto fp = analyze_audio_task(audio("mono.flac"), h.app());
  ASSERT_TRUE(fp.ok()) << fp.error();
  // Two layers of result: the outer one tells whether the task ran, the inner one whether the
  // analysis succeeded.
  ASSERT_TRUE(fp->ok()) << fp->error();
  const auto key = fingerprint_cache_key(audio("mono.flac"));
  EXPECT_EQ(cache_get(h.state().db, *key, kCacheForever), fingerprint_json(**fp));
}

}  // namespace
}  // namespace velmora

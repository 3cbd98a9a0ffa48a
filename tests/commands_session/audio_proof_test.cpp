/*
 * Checks that writing tags leaves the audio as it was, or else refuses and leaves the file alone.
 * Fixtures with odd or damaged layouts are copied, written with kPlan and compared by ffmpeg's
 * digest, by their bytes or by the packet view. A hook that damages the file after saving shows
 * that the writer notices moved or altered audio. The last part measures memory: BoundedRead
 * starts this same program again to run BoundedReadChild on one file, which reports its peak and
 * timing through a pipe. ffmpeg and a Linux /proc are needed.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "commands_session/scan/folder_scan.h"
#include "commands_session/tags/audio_packets.h"
#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/tag_stream.h"
#include "commands_session/tags/write_tags.h"
#include "harness.h"
#include "identify/fingerprint/fingerprint.h"
#include "state/database.h"

// Plans name only the fields they set; the rest stay none.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::fixture;

// The messages are compared whole, prefix included, so a change of wording in the writer has to be
// repeated here.
constexpr const char* kAudioChanged =
    "No se pudieron escribir las etiquetas: el audio cambió al escribir las etiquetas";
constexpr const char* kFragmented =
    "No se pudieron escribir las etiquetas: este archivo MP4 está fragmentado y no se puede "
    "etiquetar sin dañarlo; no se toca";
constexpr const char* kUnknownExtent =
    "No se pudieron escribir las etiquetas: el archivo declara un tamaño de audio que no "
    "cuadra con su contenido; no se toca";
constexpr const char* kNoAudio =
    "No se pudieron escribir las etiquetas: el archivo de audio no es válido o está dañado";

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary and closes at the end of the statement, so the bytes are on file when
// the function returns.
void put_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// ffmpeg's digest of the decoded audio: what a listener hears.
std::string decoded_md5(const fs::path& file) {
  // Mapping only the audio streams keeps an embedded cover, which ffmpeg treats as video, out of
  // the digest. Changing the cover must not change the result.
  const std::string command =
      "ffmpeg -v quiet -i '" + file.string() + "' -map 0:a -f md5 - 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The tests write this same plan again and again. That makes a second write of a file comparable
// byte for byte with the first.
const TagData kPlan{.title = "Nuevo Título", .artist = "Nuevo Artista"};

class AudioProof : public ::testing::Test {
 protected:
  // Tests write to a copy in the fixture's own temporary directory, so the shared originals stay
  // as they are for other tests.
  fs::path copy(const std::string& name) { return test::copy_fixture(name, dir_.path()); }
  test::TempDir dir_;
};

TEST_F(AudioProof, EachLayoutIsWrittenWithItsAudioOrRefusedUntouched) {
  const struct {
    const char* file;
    const char* error;  // "" when written
    const char* shows;
  } cases[] = {
      {"layouts/frag_keyframe.m4a", kFragmented, "fragments with their own base offsets"},
      {"layouts/frag_empty_moov.m4a", kFragmented, "fragments based on their moof"},
      {"layouts/frag_ismv.ismv", kFragmented, "Smooth Streaming fragments"},
      {"layouts/wav_pipe.wav", "", "a pipe's WAV: sizes 0xFFFFFFFF"},
      {"layouts/wav_cut.wav", "", "a WAV cut inside a sample frame"},
      {"layouts/aiff_cut.aiff", "", "an AIFF cut inside a sample frame"},
      {"layouts/aifc_ima4_cut.aifc", "", "a compressed AIFC cut short"},
      {"odd_audio/wav_data_size_zero.wav", "", "a data chunk that says 0"},
      {"odd_audio/aiff_ssnd_past_end.aiff", "", "an SSND chunk past the end"},
      {"layouts/wav_odd_list.wav", "", "an odd data chunk without its pad, then LIST"},
      {"layouts/mp3_cut_id3v1.mp3", "", "an MP3 cut in its last frame, ID3v1 after"},
      {"layouts/m4a_huge_atom.m4a", "", "a last atom with a 64-bit size near the largest"},
      {"layouts/wav_more_than_declared.wav", kUnknownExtent, "samples past the declared size"},
      {"layouts/ogg_headers_only.ogg", kNoAudio, "an Ogg stream cut after its headers"},
      {"layouts/tiny_xing_noise.mp3", kNoAudio, "a frame header, a Xing header and noise"},
      {"layouts/tiny_id3_only.mp3", kNoAudio, "an ID3v2 tag and zeros"},
      {"layouts/tiny_adts_headers.aac", kNoAudio, "ADTS headers with nothing to decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const fs::path file = copy(c.file);
    const std::string bytes = bytes_of(file);
    // Taken before the write, because write_tags changes the file in place and the original sound
    // could not be measured afterwards.
    const std::string heard = decoded_md5(file);
    const auto r = write_tags(file.string(), kPlan, ArtworkKeep{}, Id3Version::v24);
    if (*c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      // A refusal has to be complete: not one byte may differ, sizes and headers included.
      EXPECT_TRUE(bytes_of(file) == bytes);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(decoded_md5(file), heard);
    const auto back = read_tags(file.string());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->tags.title, kPlan.title);
    // Written once, the file reads as whole: a second write changes nothing.
    const std::string once = bytes_of(file);
    ASSERT_TRUE(write_tags(file.string(), kPlan, ArtworkKeep{}, Id3Version::v24).ok());
    EXPECT_TRUE(bytes_of(file) == once);
  }
}

// The same four files that the writer refuses with kNoAudio must fail on reading too, so a scan
// and a tag write agree on what is not audio.
TEST_F(AudioProof, FilesThatHoldNoAudioFailToRead) {
  for (const char* name : {"layouts/ogg_headers_only.ogg", "layouts/tiny_xing_noise.mp3",
                           "layouts/tiny_id3_only.mp3", "layouts/tiny_adts_headers.aac"}) {
    SCOPED_TRACE(name);
    const auto r = read_tags(fixture(name).string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kDamagedAudio);
  }
}

TEST_F(AudioProof, RepairedSizesSayWhatTheFileHolds) {
  const fs::path cut = copy("layouts/wav_cut.wav");
  const size_t length = bytes_of(cut).size();  // odd: a partial frame ends it
  ASSERT_TRUE(write_tags(cut.string(), kPlan, ArtworkKeep{}, Id3Version::v24).ok());
  const std::string bytes = bytes_of(cut);
  uint32_t riff = 0, data = 0;
  // RIFF sizes are little-endian, so copying the four bytes gives the number directly on a
  // little-endian machine. The size sits at offset 4, after the "RIFF" name.
  std::memcpy(&riff, bytes.data() + 4, 4);
  const size_t at = bytes.find("data");
  std::memcpy(&data, bytes.data() + at + 4, 4);
  // The RIFF size leaves out the 8 bytes of its own name and size field.
  EXPECT_EQ(riff, bytes.size() - 8);
  // The partial frame's bytes stay in the chunk, padded; the new chunk starts after.
  EXPECT_EQ(data, length - at - 8);
  // Chunks start at even offsets. The data size is odd here, so one zero byte follows that the
  // size does not count, and the "ID3 " chunk begins after it.
  EXPECT_EQ(bytes[at + 8 + data], '\0');
  EXPECT_EQ(bytes.compare(at + 8 + data + 1, 4, "ID3 "), 0);

  // AIFF also counts its frames in COMM: only the whole ones the file holds.
  const fs::path aiff = copy("layouts/aiff_cut.aiff");
  const size_t aiff_length = bytes_of(aiff).size();
  ASSERT_TRUE(write_tags(aiff.string(), kPlan, ArtworkKeep{}, Id3Version::v24).ok());
  const std::string a = bytes_of(aiff);
  // AIFF numbers are big-endian. Each char goes through unsigned char first, because a byte of
  // 0x80 or more would otherwise be sign-extended and spoil the higher bits.
  const auto be32 = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a[i])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(a[i + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(a[i + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(a[i + 3]));
  };
  const size_t ssnd = a.find("SSND");
  const size_t comm = a.find("COMM");
  EXPECT_EQ(be32(4), a.size() - 8);
  // aiff_length is the size before the write: the sound chunk ran to the old end of the file, and
  // the new tag chunk comes after it.
  EXPECT_EQ(be32(ssnd + 4), aiff_length - ssnd - 8);
  // In COMM the frame count follows the name, the size and a 2-byte channel count: 4 + 4 + 2 = 10.
  // Samples start 16 bytes into SSND, after its 8-byte header and two 4-byte fields. The division
  // drops the partial frame: 4003 bytes would count as 1000 frames.
  EXPECT_EQ(be32(comm + 10), (aiff_length - ssnd - 16) / 4);  // 2 channels of 16 bits

  // A compressed AIFC's frames are no fixed size: its count stays as it was.
  const fs::path aifc = copy("layouts/aifc_ima4_cut.aifc");
  const std::string before = bytes_of(aifc);
  ASSERT_TRUE(write_tags(aifc.string(), kPlan, ArtworkKeep{}, Id3Version::v24).ok());
  const std::string after = bytes_of(aifc);
  const size_t count = before.find("COMM") + 10;
  // The offset found in the old bytes is used on the new ones too, so this also requires that COMM
  // has not moved.
  EXPECT_EQ(after.compare(count, 4, before, count, 4), 0);
}

TEST_F(AudioProof, SetAndRemoveOnFilesWithACoverPass) {
  // A PNG signature and four more bytes: enough to tell the new cover from the old, although it is
  // no decodable picture.
  const std::vector<uint8_t> cover = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 9, 8, 7, 6};
  for (const char* name : {"layouts/mp3_cover.mp3", "layouts/m4a_cover.m4a"}) {
    for (const bool set : {true, false}) {
      SCOPED_TRACE(std::string(name) + (set ? " Set" : " Remove"));
      const fs::path file = copy(name);
      const std::string heard = decoded_md5(file);
      // Without a picture to begin with, the Remove case would pass even if nothing were removed.
      ASSERT_TRUE(read_tags(file.string())->picture);
      const ArtworkChange change =
          set ? ArtworkChange(ArtworkSet{cover, "image/png"}) : ArtworkChange(ArtworkRemove{});
      const auto r = write_tags(file.string(), kPlan, change, Id3Version::v23);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(decoded_md5(file), heard);
      const auto back = read_tags(file.string());
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(back->picture.has_value(), set);
    }
  }
}

// Offset of the first atom of that name, searched as bytes.
size_t atom_at(const std::string& bytes, const char* name) {
  // An atom begins with its 4-byte size and the name comes second, so the start is 4 before the
  // match. A missing name stays npos and is not shifted.
  const size_t at = bytes.find(name);
  return at == std::string::npos ? at : at - 4;
}

TEST_F(AudioProof, AWriterThatMovesAudioFails) {
  const struct {
    const char* file;
    const char* shows;
    // Each function alters the saved bytes without changing their number, so a check of sizes
    // alone would miss it. The WAV one flips the lowest bit of a byte 92 bytes into the samples,
    // since the chunk header takes 8 of the 100.
    void (*damage)(std::string& bytes);
  } cases[] = {
      {"layouts/mp3_cover.mp3", "two frames of the same size change places",
       [](std::string& b) {
         // Frames of this CBR stream are 104 bytes long, or 105 with padding.
         const auto swappable = [&](size_t at) {
           // Frame headers at +104 and +208 show that two frames of 104 bytes follow each other,
           // and they must differ or the swap would change nothing.
           return b.compare(at + 104, 2, "\xff\xf3") == 0 &&
                  b.compare(at + 208, 2, "\xff\xf3") == 0 &&
                  b.compare(at, 104, b, at + 104, 104) != 0;
         };
         // The search runs backwards from 2000 bytes before the end, which keeps it among the
         // audio frames and leaves room to look 208 bytes ahead.
         size_t first = b.rfind("\xff\xf3", b.size() - 2000);
         while (first != std::string::npos && !swappable(first))
           first = b.rfind("\xff\xf3", first - 1);
         ASSERT_NE(first, std::string::npos);
         std::swap_ranges(b.begin() + first, b.begin() + first + 104, b.begin() + first + 104);
       }},
      {"layouts/m4a_cover.m4a", "one entry of the chunk offset table moves",
       [](std::string& b) {
         const size_t stco = atom_at(b, "stco");
         ASSERT_NE(stco, std::string::npos);
         // The table's entries start at 16, after size, name, version with flags, and count, 4
         // bytes each. Byte 3 is the lowest of the first big-endian offset, so adding 1 moves that
         // chunk by one byte.
         b[stco + 16 + 3] = static_cast<char>(b[stco + 16 + 3] + 1);
       }},
      {"layouts/wav_pipe.wav", "one sample changes",
       [](std::string& b) { b[b.find("data") + 100] ^= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const fs::path file = copy(c.file);
    // The hook runs inside write_tags once the file is saved, and stands in for a writer that gets
    // the audio wrong. It captures c by reference, so it must not outlive this round of the loop.
    after_saving_for_tests([&](const std::string& path) {
      std::string bytes = bytes_of(path);
      c.damage(bytes);
      put_bytes(path, bytes);
    });
    const auto r = write_tags(file.string(), kPlan, ArtworkKeep{}, Id3Version::v24);
    // Removed before the assertions: a failing ASSERT leaves the test at once, and the hook would
    // stay on for later writes with a dangling reference.
    after_saving_for_tests(nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kAudioChanged);
  }
}

TEST_F(AudioProof, TheViewIsTheSameWhereverTheAudioLies) {
  // The same packets behind a tag a megabyte larger: the view does not move with them.
  const fs::path file = copy("layouts/mp3_cover.mp3");
  const auto before = audio_view(file.string(), AudioFormat::mpeg);
  ASSERT_TRUE(before.ok()) << before.error();
  // Guards the comparison below: two empty views would be equal as well.
  EXPECT_GT(before->bytes, 10000u);
  const std::vector<uint8_t> big(1 << 20, 0x42);
  ASSERT_TRUE(
      write_tags(file.string(), kPlan, ArtworkSet{big, "image/jpeg"}, Id3Version::v24).ok());
  const auto after = audio_view(file.string(), AudioFormat::mpeg);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->digest, before->digest);
  EXPECT_EQ(after->packets, before->packets);
  EXPECT_EQ(after->bytes, before->bytes);
}

// A stream seeks as a file does: before the start fails and the position stays; past
// the end is allowed and reads give nothing.
TEST_F(AudioProof, TheTagStreamSeeksAsAFileDoes) {
  auto s = open_stream(fixture("layouts/wav_pipe.wav").string(), false);
  ASSERT_TRUE(s.ok());
  // The reference points into what s owns, so s has to stay alive as long as stream is used.
  FdStream& stream = **s;
  stream.seek(100);
  // 100 - 200 is before the start, so the position stays at 100. The next two calls do the same
  // from the beginning, at -1, and from the end, at -length - 1.
  stream.seek(-200, TagLib::IOStream::Current);
  EXPECT_EQ(stream.tell(), 100);
  stream.seek(-1);
  EXPECT_EQ(stream.tell(), 100);
  stream.seek(-stream.length() - 1, TagLib::IOStream::End);
  EXPECT_EQ(stream.tell(), 100);
  stream.seek(10, TagLib::IOStream::End);
  EXPECT_EQ(stream.tell(), stream.length() + 10);
  EXPECT_TRUE(stream.readBlock(16).isEmpty());
  // Neither a refused seek nor a read past the end counts as a failure of the stream, since a
  // format parser may try both on a short file.
  EXPECT_TRUE(stream.failure().empty());
}

// The peak resident memory of this process's own address space. getrusage's peak
// would also count the parent's pages the child shared until its exec.
long own_peak_kb(pid_t pid) {
  // The kernel drops the memory lines once a process has ended, so a finished child that has not
  // been reaped gives -1, as does one whose status cannot be opened.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The child: reads, scans, writes and analyses the file named in the environment,
// then tells its peak on descriptor 3.
TEST(BoundedReadChild, ReadsScansAndWrites) {
  const char* path = std::getenv("VELMORA_BOUNDED_FILE");
  // In an ordinary run of the whole suite the variable is not set and the test skips itself, which
  // also keeps the child's work out of the parent.
  if (!path) GTEST_SKIP() << "run by BoundedRead only";
  const auto start = std::chrono::steady_clock::now();
  (void)read_tags(path);
  const double read_secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  test::TempDir dir;
  // write_tags changes its file, so it gets a copy with the same extension. The fixture itself is
  // only read.
  const fs::path copy = dir.path() / ("x" + fs::path(path).extension().string());
  fs::copy_file(path, copy);
  (void)write_tags(copy.string(), kPlan, ArtworkKeep{}, Id3Version::v24);
  {
    test::Harness h;
    fs::create_directories(h.root() / "m");
    fs::copy_file(path, h.root() / "m" / fs::path(path).filename());
    // The results of this and the other calls are not checked: for a hostile file an error is as
    // good as a success, and only memory, time and a clean exit count.
    scan_folders(h.app(), {(h.root() / "m").string()}, true);
  }
  Guarded<Database> db;
  *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value());
  (void)analyze_audio(path, db);
  // The peak is taken last, so that it covers all the steps above. The format is two numbers with
  // a space between, which run_child parses in that order.
  const std::string report =
      std::to_string(own_peak_kb(::getpid())) + " " + std::to_string(read_secs);
  (void)!::write(3, report.data(), report.size());
}

// The defaults describe a run that gave no result, and run_child returns them when the pipe or the
// process cannot be made.
struct ChildRun {
  long peak_kb = -1;
  double seconds = 0;       // the whole child
  double read_seconds = 0;  // its read_tags
  bool finished = false;
};

ChildRun run_child(const fs::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  ::setenv("VELMORA_BOUNDED_FILE", file.c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  // The variable has to be set when the child starts, because the child inherits it. Closing the
  // parent's write end right after matters as well: with it open, a read from a child that wrote
  // nothing would wait forever.
  const pid_t pid = test::start_this_program("BoundedReadChild.ReadsScansAndWrites", fds[1]);
  ::unsetenv("VELMORA_BOUNDED_FILE");
  ::close(fds[1]);
  ChildRun out;
  if (pid < 0) {
    ::close(fds[0]);
    return out;
  }
  // Only a hang is cut short; on the main of before this file grew without bound.
  int status = 0;
  bool reaped = false;
  // 600 rounds with a pause of 100 ms give the child about a minute.
  for (int waited = 0; waited < 600 && !reaped; ++waited) {
    // Sampled before waitpid, since the /proc entry goes away once the child is reaped. The
    // maximum survives a -1 and remains as the result when the child is stopped before it can
    // report.
    out.peak_kb = std::max(out.peak_kb, own_peak_kb(pid));
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      // A child that ends by a signal or with a failed test does not count as finished.
      out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
      ::usleep(100 * 1000);
    }
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The second waitpid blocks until the killed child is gone, so no zombie process is left behind.
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  char buf[64] = {};
  // Reading one byte less than the zeroed buffer holds keeps a terminator for strtol.
  if (reaped && ::read(fds[0], buf, sizeof buf - 1) > 0) {
    char* rest = nullptr;
    // The child's own figure replaces the samples, which can miss a short peak. For "51200 0.031"
    // strtol stops at the space and rest lets strtod take the seconds from there.
    out.peak_kb = std::strtol(buf, &rest, 10);
    out.read_seconds = std::strtod(rest, nullptr);
  }
  ::close(fds[0]);
  return out;
}

TEST(BoundedRead, AHostileFileTakesNoMoreThanAWellFormedOne) {
  // The same program on a plain file is the baseline (the sanitizers' own memory
  // included); the hostile file is that kind of file with one more atom.
  const ChildRun plain = run_child(fixture("tags/m4a_tagged.m4a"));
  // Without a baseline there is no limit to compute, so this check ends the test. The one for the
  // hostile file lets it go on, and its figures are still printed.
  ASSERT_TRUE(plain.finished);
  const fs::path hostile = fixture("layouts/m4a_huge_atom.m4a");
  const ChildRun run = run_child(hostile);
  EXPECT_TRUE(run.finished);
  // The allowance is the plain peak, 64 MiB, and the size of the file itself. With a plain peak of
  // 50,000 kB and a file of 10 kB it is 50,000 + 65,536 + 10 = 115,546 kB. Memory that followed
  // the atom's declared size would go far beyond that.
  const long allowed_kb =
      plain.peak_kb + 64 * 1024 + static_cast<long>(fs::file_size(hostile) / 1024);
  EXPECT_LT(run.peak_kb, allowed_kb) << "peak " << run.peak_kb << " kB";
  std::printf(
      "[ bounded ] %s: peak %ld kB (plain file %ld kB); read_tags %.3f s (plain %.3f s); "
      "read, write, scan and analysis %.2f s (plain %.2f s)\n",
      hostile.filename().c_str(), run.peak_kb, plain.peak_kb, run.read_seconds, plain.read_seconds,
      run.seconds, plain.seconds);
}

}  // namespace
}  // namespace velmora

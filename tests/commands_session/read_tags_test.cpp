/*
 * Runs read_tags on audio files and checks the result it returns: an error text, or tags with an
 * optional picture, duration and bit rate. Most tests walk a table of rows, get a path from
 * fixture() or build a file in a temporary directory, and compare the outcome with the row. A
 * failed ASSERT leaves the whole test, so the rows after it are not run, while a failed EXPECT
 * lets the loop go on. The last tests give plain text straight to the helpers that split artists,
 * clean MIME types and parse years and numbers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/tag_kinds.h"
#include "harness.h"
#include "tag_files.h"

// Table rows name only the fields they expect; the rest stay none.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::fixture;

// Compares the first two bytes of the PNG signature. The size test comes first so that short or
// empty data is refused before any byte is indexed.
bool is_png(const Artwork& a) {
  return a.data.size() > 4 && a.data[0] == 0x89 && a.data[1] == 'P';
}
// FF D8 is the start-of-image marker that opens a JPEG stream. As in is_png, the length is tested
// before the bytes are read.
bool is_jpeg(const Artwork& a) {
  return a.data.size() > 3 && a.data[0] == 0xFF && a.data[1] == 0xD8;
}

// Looks up the duration recorded for a fixture, in seconds. The file is parsed again on each call,
// and at() throws when the name has no entry, so a new row in kReadCases also needs one in
// expected.json.
double ffprobe_duration(const std::string& name) {
  std::ifstream in(fixture("tags/expected.json"));
  return nlohmann::json::parse(in).at(name).get<double>();
}

// One fixture and what reading it must give. A tag left out of the row is an expectation too: the
// reader must report it as none, not merely be allowed to.
struct ReadCase {
  const char* file;
  TagData tags;
  // Doubles as the MIME subtype: the test puts "image/" before it, so "jpeg" must be spelled in
  // full and "jpg" would fail.
  const char* picture;  // "png", "jpeg" or "" for none
  // Says what the row proves. It is printed with the file name when a check fails.
  const char* shows;
};

// Each row needs its file under tags/ and a duration in expected.json. Several files carry two
// kinds of tag, and their rows show that one kind is chosen whole: mp3_v23_v1.mp3 expects a title
// and an artist and no other field, so anything filled in from the ID3v1 tag would fail the
// comparison.
const ReadCase kReadCases[] = {
    {"mp3_v23.mp3",
     {.title = "Título Uno",
      .artist = "Main Artist",
      .featured = "Guest",
      .album = "Album One",
      .album_artist = "Various",
      .genre = "Electronic",
      .year = "2019",
      .track_number = "3/12",
      .composer = "Composer One",
      .comment = "A comment",
      .bpm = "128",
      .key = "Am"},
     "png",
     "ID3v2.3: every field, front cover chosen though a back cover comes first"},
    {"mp3_v24.mp3",
     {.title = "Second Title",
      .artist = "Solo Artist",
      .album = "Album Two",
      .genre = "House",
      .year = "2019",
      .track_number = "7",
      .bpm = "128",
      .key = "Am"},
     "",
     "ID3v2.4: date cut to its year, decimal BPM and a spelled-out key normalised"},
    {"mp3_v1.mp3",
     {.title = "V1 Title",
      .artist = "V1 Artist",
      .album = "V1 Album",
      .genre = "Rock",
      .year = "1999",
      .track_number = "4",
      .comment = "v1 comment"},
     "",
     "ID3v1 alone"},
    {"mp3_empty_v2_v1.mp3", {.title = "Fallback Title"}, "", "an empty ID3v2 tag passes to ID3v1"},
    {"mp3_picture_only.mp3", {}, "png", "an ID3v2 tag with only pictures is chosen, texts none"},
    {"mp3_v23_v1.mp3",
     {.title = "Both Tags", .artist = "Both Artist"},
     "",
     "the ID3v2 tag wins; nothing is mixed in from ID3v1"},
    {"mp3_untagged.mp3", {}, "", "no tags at all"},
    {"mp3_chapters.mp3",
     {.title = "Chaptered", .artist = "Chapter Artist"},
     "",
     "chapter frames and the titles inside them are passed over"},
    {"adts_tagged.aac",
     {.title = "AAC Title", .artist = "AAC Artist", .year = "2020", .track_number = "2/9"},
     "",
     "ADTS with ID3v2 at its head"},
    {"adts_id3_in_audio.aac", {}, "", "ADTS whose audio holds \"ID3\": no false tag"},
    {"flac_tagged.flac",
     {.title = "Flac Title",
      .artist = "Flac Artist",
      .featured = "Other & More",
      .album = "Flac Album",
      .album_artist = "Flac AA",
      .genre = "Jazz",
      .track_number = "5/10",
      .composer = "Flac Composer",
      .comment = "Flac comment",
      .key = "Dorian"},
     "png",
     "Vorbis comments: unreadable date stops the year, BPM text dropped, key kept as read"},
    {"m4a_tagged.m4a",
     {.title = "M4A Title",
      .artist = "M4A Artist",
      .album = "M4A Album",
      .album_artist = "M4A AA",
      .genre = "Pop",
      .year = "2018",
      .track_number = "3/12",
      .composer = "M4A Composer",
      .comment = "M4A comment",
      .bpm = "121",
      .key = "F#m"},
     "jpeg",
     "MP4 items; every covr counts as a front cover, so the first one"},
    {"wav_info_id3.wav",
     {.title = "Wav ID3 Title", .artist = "Wav ID3 Artist", .track_number = "1/2"},
     "png",
     "WAV: the ID3 chunk comes before RIFF INFO"},
    {"wav_info.wav",
     {.title = "Only Info", .artist = "Info Only Artist", .track_number = "5"},
     "",
     "WAV with RIFF INFO only"},
    {"aiff_text_id3.aiff",
     {.title = "Aiff ID3 Title", .artist = "Aiff ID3 Artist", .key = "C"},
     "",
     "AIFF: the ID3 chunk comes before the text chunks"},
    {"mp3_ape.mp3",
     {.title = "Ape Mp3 Title", .artist = "Ape Mp3 Artist"},
     "",
     "MP3 with an APE tag too: ID3v2 is the primary kind"},
    {"wavpack_ape.wv",
     {.title = "Wv Title", .artist = "Wv Artist", .year = "2011", .track_number = "4/8"},
     "png",
     "APE: texts, and the front cover among binary cover items"},
    {"aiff_text.aif",
     {.title = "Aiff Name", .artist = "Aiff Author", .comment = "Aiff note"},
     "",
     "AIFF text chunks alone"},
};

TEST(ReadTags, FixturesReadAsTheirToolsWroteThem) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.shows);
    auto r = read_tags(fixture(std::string("tags/") + c.file).string());
    ASSERT_TRUE(r.ok()) << r.error();
    // Both sides go through the same writer, so all the fields it writes are compared at once and
    // a mismatch prints two readable JSON texts.
    EXPECT_EQ(write_tag_data(r->tags).dump(), write_tag_data(c.tags).dump());
    const std::string pic = c.picture;
    // A row without a picture demands that none is reported, which catches a picture invented from
    // other data.
    if (pic.empty()) {
      EXPECT_FALSE(r->picture);
    } else {
      // Must be an ASSERT, since the lines below dereference the picture.
      ASSERT_TRUE(r->picture);
      EXPECT_EQ(r->picture->mime, "image/" + pic);
      // The declared type and the bytes are checked separately, because a correct MIME text could
      // still come with the wrong data.
      EXPECT_TRUE(pic == "png" ? is_png(*r->picture) : is_jpeg(*r->picture));
    }
    ASSERT_TRUE(r->duration_secs);
    // TagLib counts an MP4's encoder priming that ffprobe's edit list leaves out.
    const double slack = fs::path(c.file).extension() == ".m4a" ? 0.15 : 0.03;
    // Durations are compared within a tolerance in seconds, 0.03 for most files and 0.15 for .m4a,
    // because two programs measure the same audio slightly differently.
    EXPECT_NEAR(*r->duration_secs, ffprobe_duration(c.file), slack);
    // Presence is enough here; the AudioBitRates test checks values for three of these files.
    ASSERT_TRUE(r->bitrate_kbps);
  }
}

// TagLib alone stops at an empty frame (in every version, an unsynchronised tag's too) and
// misreads a version 2.3 extended header;
// mutagen and ffprobe read the frames after them, and so must the reader.
TEST(ReadTags, FramesAfterAnEmptyFrameOrAnExtendedHeaderAreRead) {
  // Every row must have a title, because the ffprobe check at the end of the loop dereferences it.
  const struct {
    const char* file;
    TagData tags;
    bool picture;
  } cases[] = {
      {"zero_frame_v23.mp3", {.title = "Zero Frame Title", .artist = "Zero Frame Artist"}, true},
      {"zero_frame_v22.mp3",
       {.title = "Zero Frame Title", .artist = "Zero Frame Artist", .album = "Zero Frame Album"},
       true},
      {"zero_frame_unsync_v23.mp3",
       {.title = "Zero Frame Title", .artist = "Zero Frame Artist", .album = "Zero Frame Album"},
       true},
      {"extended_header_v23.mp3", {.title = "Extended Title", .artist = "Extended Artist"}, false},
      {"extended_header_crc_v23.mp3",
       {.title = "Extended Title", .artist = "Extended Artist"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = fixture(std::string("kept_tags/") + c.file);
    auto r = read_tags(file.string());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_tag_data(r->tags).dump(), write_tag_data(c.tags).dump());
    // Compares presence in both directions, and stops before the picture is dereferenced if the
    // two disagree.
    ASSERT_EQ(r->picture.has_value(), c.picture);
    if (c.picture) {
      EXPECT_TRUE(is_png(*r->picture));
    }
    // Asks ffprobe for the title of the same file, which proves that the fixture really holds a
    // readable title after the odd frame or header. The csv format with p=0 prints the bare value
    // and a line end, hence the added "\n".
    EXPECT_EQ(test::run("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" +
                        file.string() + "'"),
              *c.tags.title + "\n");
  }
}

// Bounds are inclusive and in kbps. The compressed files get a range, while the WAV has equal
// bounds and so must give exactly 128.
TEST(ReadTags, AudioBitRates) {
  struct Case {
    const char* file;
    uint32_t low, high;
  } cases[] = {{"mp3_v23.mp3", 30, 36}, {"wav_info.wav", 128, 128}, {"adts_tagged.aac", 10, 40}};
  for (const auto& c : cases) {
    auto r = read_tags(fixture(std::string("tags/") + c.file).string());
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->bitrate_kbps) << c.file;
    EXPECT_GE(*r->bitrate_kbps, c.low) << c.file;
    EXPECT_LE(*r->bitrate_kbps, c.high) << c.file;
  }
}

// Builds hostile inputs at run time beside two fixtures, and expects an error text for each
// instead of a hang, a crash or a partial result.
TEST(ReadTags, FilesThatCannotBeReadFailWithTheCause) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "pipe.mp3";
  // Nothing opens the writing end of this pipe, so an ordinary blocking open for reading would
  // wait forever and hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.mp3");
  // Nested atoms deep enough to overflow the stack of a recursive parser.
  const fs::path nested = dir.path() / "nested.m4a";
  {
    std::ofstream out(nested, std::ios::binary);
    // The length is given because the text contains zero bytes: 4 of size, 8 of "ftypM4A ", 4 of
    // version and 4 of brand make 20, which is the 0x14 in the size. The literal is split after
    // \x14 because the f of "ftyp" is a hex digit and would be taken into the escape.
    out.write(
        "\0\0\0\x14"
        "ftypM4A \0\0\0\0M4A ",
        20);
    const uint32_t depth = 300000;
    for (uint32_t i = 0; i < depth; ++i) {
      // An atom's size covers its own 8-byte header and everything inside it. The outermost
      // therefore declares 8 * 300000 = 2400000 bytes and the innermost 8, so all of them end
      // exactly at the end of the file.
      const uint32_t size = 8 * (depth - i);
      // MP4 sizes are big-endian, so the highest byte is written first whatever the byte order of
      // the machine.
      const char atom[8] = {
          char(size >> 24), char(size >> 16), char(size >> 8), char(size), 'm', 'o', 'o', 'v'};
      out.write(atom, 8);
    }
  }
  // An ID3v2.3 tag of chapter frames nested inside each other, then MPEG frames.
  const fs::path chapters = dir.path() / "chapters.mp3";
  {
    std::ofstream out(chapters, std::ios::binary);
    // Version 2.3 frame sizes are plain big-endian 32-bit numbers, unlike the tag size in the
    // header, which is written separately below.
    const auto be32 = [&](uint32_t v) {
      const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
      out.write(b, 4);
    };
    const uint32_t depth = 30000, level = 28, inner = 13;  // header, "c\0", times; a TIT2
    // The whole tag body: 30000 * 28 + 13 = 840013 bytes, not counting the 10-byte tag header.
    const uint32_t tag = depth * level + inner;
    out.write("ID3\3\0\0", 6);
    // The tag size is stored seven bits to a byte with the top bit clear, so that it cannot look
    // like an MPEG sync. 840013 becomes the bytes 0, 51, 34, 77.
    for (int shift : {21, 14, 7, 0}) out.put(char((tag >> shift) & 0x7F));
    for (uint32_t i = 0; i < depth; ++i) {
      out.write("CHAP", 4);
      // A frame's size leaves out its own 10-byte header, hence the -10. The innermost chapter
      // declares 28 + 13 - 10 = 31 bytes: 2 of identifier, 16 of times and the 13-byte title
      // frame.
      be32((depth - i) * level + inner - 10);
      // Two flag bytes finish the frame header; then comes the chapter's identifier "c" with its
      // terminating zero.
      out.write("\0\0c\0", 4);
      out.write(std::string(16, '\0').data(), 16);
    }
    // A title frame of 3 content bytes: the encoding byte 0 and the letters "ab".
    out.write("TIT2\0\0\0\3\0\0\0ab", 13);
    // The header describes MPEG-1 Layer III at 128 kbps and 44100 Hz without padding, whose frames
    // are 144 * 128000 / 44100 = 417 bytes long. The 4 header bytes and 413 zeros match that, so
    // each frame begins where the one before it ends.
    const std::string frame = std::string("\xFF\xFB\x90\x64") + std::string(413, '\0');
    for (int i = 0; i < 10; ++i) out.write(frame.data(), frame.size());
  }
  // The exact text is compared. Files that cannot be opened give the system's message, while
  // content that is opened and refused gives the Spanish one about damaged audio.
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {(dir.path() / "missing.mp3").string(), "No such file or directory"},
      {fifo.string(), "no es un archivo normal"},  // must not block
      {(dir.path() / "folder.mp3").string(), "Is a directory"},
      {fixture("tags/garbage.mp3").string(), "el archivo de audio no es válido o está dañado"},
      // Frame headers inside the ID3v1 tag are not audio (they once divided by zero).
      {fixture("tags/adts_only_in_v1.aac").string(),
       "el archivo de audio no es válido o está dañado"},
      {nested.string(), "el archivo de audio no es válido o está dañado"},
      {chapters.string(), "el archivo de audio no es válido o está dañado"},
  };
  for (const auto& c : cases) {
    auto r = read_tags(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

// Separates files with no usable audio, which must fail, from files whose chunk sizes are wrong
// but which still hold samples, which must be read.
TEST(ReadTags, FilesHoldingNoAudioFailAsDamaged) {
  const struct {
    const char* file;
    bool reads;
    const char* shows;
  } cases[] = {
      {"wav_chunks_only.wav", false, "a WAV of chunks with no samples"},
      {"aiff_chunks_only.aiff", false, "an AIFF of chunks with no samples"},
      {"flac_bad_streaminfo.flac", false, "a FLAC whose STREAMINFO has no sample rate"},
      {"wav_data_size_zero.wav", true, "a data chunk declaring 0, samples after it"},
      {"aiff_ssnd_past_end.aiff", true, "an SSND chunk running past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const auto r = read_tags(fixture(std::string("odd_audio/") + c.file).string());
    EXPECT_EQ(r.ok(), c.reads);
    // The check above does not stop the test, so the result is asked again before its error is
    // read.
    if (!c.reads && !r.ok()) {
      EXPECT_EQ(r.error(), "el archivo de audio no es válido o está dañado");
    }
  }
}

// Both success and failure are accepted for a file that is cut short. If it does read, a reported
// picture must hold some bytes.
TEST(ReadTags, TruncatedFileNeitherCrashesNorInventsAPicture) {
  auto r = read_tags(fixture("tags/truncated.flac").string());
  if (r.ok()) {
    EXPECT_FALSE(r->picture && r->picture->data.empty());
  }
}

TEST(ReadTags, ContentDecidesOverTheExtension) {
  test::TempDir dir;
  const struct {
    const char* from;
    const char* as;
    const char* title;
  } cases[] = {{"flac_tagged.flac", "really_flac.mp3", "Flac Title"},
               {"mp3_v24.mp3", "really_mp3.m4a", "Second Title"},
               {"adts_tagged.aac", "really_aac.mp3", "AAC Title"}};
  for (const auto& c : cases) {
    // The target names differ because copy_file refuses to write over an existing file.
    fs::copy_file(fixture(std::string("tags/") + c.from), dir.path() / c.as);
    auto r = read_tags((dir.path() / c.as).string());
    ASSERT_TRUE(r.ok()) << c.as << ": " << r.error();
    // The title is the one kReadCases expects for the source file, which shows that its tags were
    // found under the wrong extension.
    EXPECT_EQ(r->tags.title, c.title) << c.as;
  }
}

// The rows fix the edges of the split: "FEAT." is accepted but "Featuring" is not, a separator
// needs text on both sides, and one in brackets is left alone. In "feat. A ft. B" the leading
// "feat." has no artist before it, so the split falls on "ft.".
TEST(ReadTags, FeaturedSeparators) {
  struct Case {
    const char* text;
    const char* artist;
    const char* featured;  // null: none
  } cases[] = {
      {"A feat. B", "A", "B"},           {"A ft. B & C", "A", "B & C"},
      {"A FEAT. B", "A", "B"},           {"A Featuring B", "A Featuring B", nullptr},
      {"feat. B", "feat. B", nullptr},   {"A (feat. B)", "A (feat. B)", nullptr},
      {"A feat.  ", "A feat.", nullptr}, {"A featuring B", "A", "B"},
      {"feat. A ft. B", "feat. A", "B"},
  };
  for (const auto& c : cases) {
    const auto [artist, featured] = split_featured(c.text);
    EXPECT_EQ(artist, c.artist) << c.text;
    // A null pointer is turned into nullopt here, before any string could be built from it.
    EXPECT_EQ(featured, c.featured ? OptText(c.featured) : std::nullopt) << c.text;
  }
}

// Accepted types come back in lower case, with jpg renamed to jpeg. Text that is empty, lacks one
// of its two halves or carries extra characters is replaced as a whole by image/jpeg, not trimmed
// into shape.
TEST(ReadTags, PictureMimeTextIsMadeSafe) {
  const std::pair<const char*, const char*> cases[] = {
      {"image/png", "image/png"},
      {"IMAGE/JPG", "image/jpeg"},
      {"image/Gif", "image/gif"},
      {"", "image/jpeg"},
      {"image/webp", "image/webp"},
      {"image/x-icon", "image/x-icon"},
      {"image/", "image/jpeg"},
      {"/png", "image/jpeg"},
      {"PNG", "image/jpeg"},
      {"image/png\r\n", "image/jpeg"},
      {"text/html;base64,PHNjcmlwdD4", "image/jpeg"},
      {"image/png\"><script>", "image/jpeg"},
      {"image/a/b", "image/jpeg"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(clean_picture_mime(raw), clean) << raw;
}

// A year is taken from "2021-05-01" but not from "20210101", where further digits follow the first
// four, nor from text that begins with something else.
TEST(ReadTags, YearsAndNumbers) {
  const std::pair<const char*, const char*> years[] = {{"2021-05-01", "2021"},
                                                       {"2021", "2021"},
                                                       {"20210101", nullptr},
                                                       {"99", nullptr},
                                                       {"c. 2021", nullptr}};
  for (const auto& [text, year] : years) {
    EXPECT_EQ(year_from_date(text), year ? OptText(year) : std::nullopt) << text;
  }
  EXPECT_EQ(read_u32("+7"), 7u);
  // The largest value 32 bits can hold. One more, 4294967296 in the list below, must be refused
  // and not wrap round to 0.
  EXPECT_EQ(read_u32("4294967295"), 4294967295u);
  // The whole text must be a number: blanks on either side, a lone sign, a minus or trailing
  // letters give none, not a partial value.
  for (const char* bad : {"", "+", " 7", "7 ", "4294967296", "-1", "3a"})
    EXPECT_FALSE(read_u32(bad)) << bad;
}

}  // namespace
}  // namespace velmora

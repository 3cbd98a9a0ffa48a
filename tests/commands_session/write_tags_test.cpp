/*
 * Writes tag plans to copies of audio fixtures and judges the results from several sides:
 * read_tags, the independent readers mutagen and metaflac, ffmpeg's digest of the decoded audio,
 * and the raw bytes. Some tests settle what a plan sets, removes or keeps in each format. Others
 * make a write fail, through test hooks or real system limits, and check the error text. Hooks are
 * switched off right after the write they cover, before anything is asserted. The last test forks
 * fresh processes that write from many threads at once.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/tag_items.h"
#include "commands_session/tags/tag_kinds.h"
#include "commands_session/tags/tag_stream.h"
#include "commands_session/tags/write_tags.h"
#include "harness.h"
#include "tag_files.h"

// Table rows name only the fields they set; the rest stay none.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::audio_md5;
using test::bytes_of;
using test::fixture;
using test::quoted;
using test::run;

// mutagen's view of the file (tests/fixtures/tag_referee.py).
json referee(const fs::path& file) {
  return test::referee_json("tag_referee.py", file);
}

// The PNG signature followed by eight filler bytes. The picture is stored and compared as plain
// data, so it need not decode.
const std::vector<uint8_t> kNewCover = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                        1,    2,   3,   4,   5,    6,    7,    8};

// Three values are chosen because they do not come back as given: the full date, the track number
// with a leading zero and the fractional BPM.
const TagData kFullPlan{.title = "Nuevo Título",
                        .artist = "New Artist",
                        .featured = "Guest",
                        .album = "New Album",
                        .album_artist = "New AA",
                        .genre = "Techno",
                        .year = "2021-05-01",
                        .track_number = "03/12",
                        .composer = "New Composer",
                        .comment = "New comment",
                        .bpm = "128.6",
                        .key = "Am"};
const TagData kFullReadBack{.title = "Nuevo Título",
                            .artist = "New Artist",
                            .featured = "Guest",
                            .album = "New Album",
                            .album_artist = "New AA",
                            .genre = "Techno",
                            .year = "2021",
                            .track_number = "3/12",
                            .composer = "New Composer",
                            .comment = "New comment",
                            .bpm = "129",
                            .key = "Am"};

// Tests write only to copies in a temporary folder of their own. Several copy the same fixture
// repeatedly and count on getting its original bytes each time.
class WriteTags : public ::testing::Test {
 protected:
  // A name alone is one of tags/; "odd_audio/x.wav" names its folder.
  fs::path copy(const char* name) {
    const std::string from = std::string(name).find('/') == std::string::npos
                                 ? std::string("tags/") + name
                                 : std::string(name);
    return test::copy_fixture(from, dir_.path());
  }
  test::TempDir dir_;
};

TEST_F(WriteTags, EveryFormatReadsBackThePlanAndKeepsItsAudio) {
  // The version asked for wins over the one found: mp3_v24.mp3 is written as 2.3 and must then
  // show 3. Files whose main tag is not ID3v2 take the version argument without using it.
  struct Case {
    const char* file;
    Id3Version version;
    int id3_version;  // what mutagen must see after writing; 0: no ID3v2 expected
    bool id3v1;       // an ID3v1 tag at the end after writing
  } cases[] = {
      {"mp3_v23.mp3", Id3Version::v23, 3, false},
      {"mp3_v24.mp3", Id3Version::v23, 3, false},
      {"mp3_v1.mp3", Id3Version::v24, 4, true},
      {"mp3_untagged.mp3", Id3Version::v24, 4, false},
      {"mp3_v23_v1.mp3", Id3Version::v24, 4, true},
      {"adts_tagged.aac", Id3Version::v23, 3, true},
      {"adts_id3_in_audio.aac", Id3Version::v24, 4, false},
      {"flac_tagged.flac", Id3Version::v24, 0, false},
      {"flac_id3_only.flac", Id3Version::v24, 0, false},
      {"m4a_tagged.m4a", Id3Version::v24, 0, false},
      {"wav_info_id3.wav", Id3Version::v24, 4, false},
      {"wav_info.wav", Id3Version::v23, 3, false},
      {"aiff_text_id3.aiff", Id3Version::v23, 3, false},
      {"aiff_text.aif", Id3Version::v24, 4, false},
      {"wavpack_ape.wv", Id3Version::v24, 0, false},
      {"mp3_ape.mp3", Id3Version::v24, 4, false},
      {"odd_audio/ogg_vorbis.ogg", Id3Version::v24, 0, false},
      {"odd_audio/ogg_opus.opus", Id3Version::v24, 0, false},
      {"odd_audio/ogg_speex.spx", Id3Version::v24, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = copy(c.file);
    const std::string audio_before = audio_md5(file);
    // Without output from ffmpeg both digests would be empty and equal, and the audio check below
    // would prove nothing.
    ASSERT_FALSE(audio_before.empty());
    // The MIME type is given with capitals on purpose; it must read back as "image/png".
    const auto written =
        write_tags(file.string(), kFullPlan, ArtworkSet{kNewCover, "image/PNG"}, c.version);
    ASSERT_TRUE(written.ok()) << written.error();

    auto back = read_tags(file.string());
    ASSERT_TRUE(back.ok()) << back.error();
    TagData expected = kFullReadBack;
    if (std::string(c.file) == "mp3_v24.mp3")
      expected.key = "Am";  // its "A minor" was kept; reads as Am
    // Comparing the JSON text covers the fields together and prints both sides readably when one
    // differs.
    EXPECT_EQ(write_tag_data(back->tags).dump(), write_tag_data(expected).dump());
    ASSERT_TRUE(back->picture);
    EXPECT_EQ(back->picture->data, kNewCover);
    EXPECT_EQ(back->picture->mime, "image/png");
    EXPECT_EQ(audio_md5(file), audio_before);

    const json seen = referee(file);
    // Rows with 0 skip this check, because a FLAC file may still carry an ID3 tag that the write
    // leaves alone.
    if (c.id3_version) {
      EXPECT_EQ(seen["id3_version"], c.id3_version);
    }
    EXPECT_EQ(seen["has_id3v1"], c.id3v1);
    if (c.id3v1) {
      // The title has 12 characters and ID3v1 gives it 30 bytes, so it is not cut.
      EXPECT_EQ(seen["id3v1_title"], "Nuevo T\xc3\xadtulo");  // Latin-1 in the file
    }

    // The same plan again changes nothing.
    const std::string once = bytes_of(file);
    ASSERT_TRUE(
        write_tags(file.string(), kFullPlan, ArtworkSet{kNewCover, "image/PNG"}, c.version).ok());
    // EXPECT_TRUE on the comparison keeps a failure from printing two whole audio files.
    EXPECT_TRUE(bytes_of(file) == once);
  }
}

TEST_F(WriteTags, IndependentReadersSeeWhatWasWritten) {
  const fs::path mp3 = copy("mp3_v23.mp3");
  ASSERT_TRUE(
      write_tags(mp3.string(), kFullPlan, ArtworkSet{kNewCover, "image/png"}, Id3Version::v24)
          .ok());
  json seen = referee(mp3);
  EXPECT_EQ(seen["id3_version"], 4);
  // ID3 has no separate place for the guest here, so both names share the one artist frame.
  EXPECT_EQ(seen["frames"]["TPE1"], json({"New Artist feat. Guest"}));
  EXPECT_EQ(seen["frames"]["TDRC"], json({"2021"}));
  EXPECT_EQ(seen["frames"]["TRCK"], json({"3/12"}));
  EXPECT_EQ(seen["frames"]["TBPM"], json({"129"}));
  EXPECT_EQ(seen["frames"]["TKEY"], json({"Am"}));
  // Back cover kept, old front cover gone, new front cover added.
  EXPECT_EQ(seen["pictures"], json({{4, "image/jpeg"}, {3, "image/png"}}));

  const fs::path flac = copy("flac_tagged.flac");
  ASSERT_TRUE(
      write_tags(flac.string(), kFullPlan, ArtworkSet{kNewCover, "image/png"}, Id3Version::v24)
          .ok());
  seen = referee(flac);
  EXPECT_EQ(seen["pictures"], json({{4, "image/jpeg"}, {3, "image/png"}}));
  // Vorbis comments hold number and total apart, so "3/12" is split over two fields.
  EXPECT_EQ(seen["frames"]["TRACKNUMBER"], json({"3"}));
  EXPECT_EQ(seen["frames"]["TRACKTOTAL"], json({"12"}));
  // An old YEAR left beside the new date would give the file two different years.
  EXPECT_FALSE(seen["frames"].contains("YEAR"));
  // metaflac lists the picture blocks themselves, as a second opinion besides mutagen.
  const std::string blocks = run("metaflac --list --block-type=PICTURE " + quoted(flac));
  EXPECT_NE(blocks.find("type: 4"), std::string::npos);
  EXPECT_NE(blocks.find("type: 3"), std::string::npos);

  const fs::path m4a = copy("m4a_tagged.m4a");
  ASSERT_TRUE(
      write_tags(m4a.string(), kFullPlan, ArtworkSet{kNewCover, "image/png"}, Id3Version::v24)
          .ok());
  seen = referee(m4a);
  EXPECT_EQ(seen["pictures"].size(), 1u);  // one covr: players show the first
  // MP4 stores the track as a pair of integers, which the script prints as a tuple.
  EXPECT_EQ(seen["frames"]["trkn"], json({"(3, 12)"}));
  EXPECT_EQ(seen["frames"]["tmpo"], json({"129"}));

  // The three files got a front cover above, so an empty list here is the work of the removal.
  for (const fs::path& f : {mp3, flac, m4a}) {
    ASSERT_TRUE(write_tags(f.string(), kFullPlan, ArtworkRemove{}, Id3Version::v24).ok());
    EXPECT_EQ(referee(f)["pictures"], json::array()) << f;
    EXPECT_FALSE(read_tags(f.string())->picture) << f;
  }
}

// A field that is absent or blank removes its item, and so does a year or track number that cannot
// be read. BPM differs: "fast" leaves the 128 already there. A key is replaced only when its
// meaning changes, so "A minor" survives a plan that says "Am".
TEST_F(WriteTags, FieldRules) {
  // Track numbers are split at the slashes and trimmed, and parts after the second are dropped: "
  // 5 / 9 /2" gives "5/9". A zero total is left out, so "7/0" gives "7", while a zero or
  // unreadable number drops the whole item. MP4 keeps both in 16 bits: 70000 as the number removes
  // the item, and as the total it becomes 0.
  struct Case {
    const char* file;
    TagData plan;
    const char* frame;     // the ID3v2 frame mutagen checks
    const char* expected;  // its text, or null when it must be gone
    const char* shows;
  } cases[] = {
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .bpm = "fast"},
       "TBPM",
       "128",
       "BPM that does not read leaves the item"},
      {"mp3_v24.mp3",
       {.title = "T", .artist = "A", .key = "Am"},
       "TKEY",
       "A minor",
       "a key equal in meaning stays"},
      {"aiff_text_id3.aiff",
       {.title = "T", .artist = "A", .key = "Am"},
       "TKEY",
       "Am",
       "another key is replaced"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .key = "Dorian"},
       "TKEY",
       "Dorian",
       "a key as given"},
      {"mp3_v23.mp3", {.title = "T", .artist = "A"}, "TDRC", nullptr, "no year removes the date"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .year = "c. 1999"},
       "TDRC",
       nullptr,
       "no leading year"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .track_number = "7/0"},
       "TRCK",
       "7",
       "zero total"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .track_number = ""},
       "TRCK",
       nullptr,
       "blank track"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .track_number = "0/12"},
       "TRCK",
       nullptr,
       "zero track"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .track_number = "x/12"},
       "TRCK",
       nullptr,
       "text track"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .track_number = " 5 / 9 /2"},
       "TRCK",
       "5/9",
       "parts trimmed"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .album = "  "},
       "TALB",
       nullptr,
       "blank value removes"},
      {"mp3_v23.mp3", {.artist = "A"}, "TIT2", nullptr, "no title removes it, and reads back none"},
      {"mp3_v23.mp3",
       {.title = "T", .featured = "B"},
       "TPE1",
       nullptr,
       "featured alone is not written"},
      {"flac_id3_only.flac",
       {.title = "T", .artist = "A"},
       "ALBUM",
       nullptr,
       "a new FLAC comment takes nothing from the ID3 tag"},
      {"flac_id3_only.flac", {.title = "T", .artist = "A"}, "DATE", nullptr, "nor its year"},
      {"mp3_v23.mp3",
       {.title = "T", .artist = "A", .genre = "17"},
       "TCON",
       "Rock",
       "a numeric genre, written and read back as its name"},
      {"odd_audio/mp3_original_date.mp3",
       {.title = "T", .artist = "A"},
       "TDOR",
       "1999",
       "no year keeps the original-release date, which then gives the year"},
      {"m4a_tagged.m4a",
       {.title = "T", .artist = "A", .track_number = "70000/12"},
       "trkn",
       nullptr,
       "MP4 holds no track number above 65535"},
      {"m4a_tagged.m4a",
       {.title = "T", .artist = "A", .track_number = "3/70000"},
       "trkn",
       "(3, 0)",
       "nor a total above it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const fs::path file = copy(c.file);
    // Saving as 2.4 puts the year in TDRC and the original date in TDOR, the names the rows look
    // for.
    const auto r = write_tags(file.string(), c.plan, ArtworkKeep{}, Id3Version::v24);
    // A value that cannot be used is no error; the write has to succeed in all rows.
    ASSERT_TRUE(r.ok()) << r.error();
    const json frames = referee(file)["frames"];
    if (c.expected) {
      // value() returns null for an absent frame, which then fails the comparison. Reading an
      // absent key of a const json with [] is undefined.
      EXPECT_EQ(frames.value(c.frame, json()), json({c.expected}));
    } else {
      EXPECT_FALSE(frames.contains(c.frame)) << frames.dump();
    }
  }
}

// An MP3's plan goes to its ID3v2 tag, so afterwards the old APE title and the new ID3v2 title
// stand side by side.
TEST_F(WriteTags, AnMp3KeepsItsApeTag) {
  const fs::path file = copy("mp3_ape.mp3");
  ASSERT_TRUE(write_tags(file.string(), kFullPlan, ArtworkKeep{}, Id3Version::v24).ok());
  const json seen = referee(file);
  // Pairs that all start with a string become a JSON object; the picture pairs elsewhere start
  // with a number and stay arrays.
  EXPECT_EQ(seen["ape"], json({{"Title", "Ape Title"}, {"Artist", "Ape Artist"}}));
  EXPECT_EQ(seen["has_id3v1"], false);
  EXPECT_EQ(seen["frames"]["TIT2"], json({"Nuevo Título"}));
}

TEST_F(WriteTags, AFlacKeepsTheTextsOfItsId3Tag) {
  const fs::path file = copy("flac_id3_only.flac");
  // The version asked for has no bearing here: the plan goes to the Vorbis comments, and the ID3
  // tag keeps its old texts.
  ASSERT_TRUE(write_tags(file.string(), kFullPlan, ArtworkKeep{}, Id3Version::v23).ok());
  const json seen = referee(file);
  EXPECT_EQ(seen["id3"], json({{"TIT2", {"Flac Id3 Title"}},
                               {"TPE1", {"Flac Id3 Artist"}},
                               {"TALB", {"Flac Id3 Album"}},
                               {"TCON", {"Rock"}},
                               {"TDRC", {"1990"}}}));
  EXPECT_EQ(seen["frames"]["TITLE"], json({"Nuevo Título"}));
}

TEST_F(WriteTags, KeepLeavesPicturesAndId3v1NeverWrapsTheTrack) {
  const fs::path file = copy("mp3_v23_v1.mp3");
  ASSERT_TRUE(write_tags(file.string(), {.title = "T", .artist = "A", .track_number = "300"},
                         ArtworkKeep{}, Id3Version::v23)
                  .ok());
  const json seen = referee(file);
  // ID3v1 has one byte for the track, and 300 would wrap to 44. The number is left out there,
  // while the ID3v2 frame keeps it whole.
  EXPECT_EQ(seen["id3v1_track"], 0);  // 0: no track
  EXPECT_EQ(seen["frames"]["TRCK"], json({"300"}));

  const fs::path pictured = copy("mp3_v23.mp3");
  ASSERT_TRUE(
      write_tags(pictured.string(), {.title = "T", .artist = "A"}, ArtworkKeep{}, Id3Version::v23)
          .ok());
  // The fixture has a back and a front cover, and Keep must leave both.
  EXPECT_EQ(referee(pictured)["pictures"].size(), 2u);
}

TEST_F(WriteTags, ReadBackFailuresUseTheirTexts) {
  const fs::path file = copy("mp3_v23.mp3");
  // The artist is written as given but read back as artist "A" with guest "B". It no longer equals
  // the plan, so the write reports the artist and title it read.
  auto r = write_tags(file.string(), {.title = "Title", .artist = "A ft. B"}, ArtworkKeep{},
                      Id3Version::v24);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "No se pudieron escribir las etiquetas: las etiquetas no se guardaron bien "
            "(leído: Some(\"A\") / Some(\"Title\"))");

  EXPECT_EQ(shown_value(std::nullopt), "None");
  EXPECT_EQ(shown_value("say \"hi\"\\\n\x01é"), "Some(\"say \\\"hi\\\"\\\\\\n\\u{1}é\")");

  // The file cannot even be opened, so the message names no tag, unlike the failures that come
  // while one is being saved.
  const fs::path missing = dir_.path() / "gone.mp3";
  r = write_tags(missing.string(), {.title = "T"}, ArtworkKeep{}, Id3Version::v24);
  EXPECT_EQ(r.error(), "No se pudieron escribir las etiquetas: No such file or directory");
}

// The save itself reports nothing wrong here. Only reading the file back and comparing it with the
// plan reveals the loss, and the message must name the field by its Spanish label.
TEST_F(WriteTags, AFieldTheTagLosesOnTheWayIsNamed) {
  // One label can stand for two items: a FLAC file saved without TRACKTOTAL reads "3" instead of
  // "3/12", so the track number is named.
  struct Case {
    const char* file;
    const char* lost;  // the generic item the primary tag is saved without
    const char* field;
  } cases[] = {
      {"mp3_v23.mp3", "ALBUM", "Álbum"},
      {"mp3_v23.mp3", "ALBUMARTIST", "Artista del álbum"},
      {"mp3_v23.mp3", "GENRE", "Género"},
      {"mp3_v23.mp3", "COMPOSER", "Compositor"},
      {"mp3_v23.mp3", "COMMENT", "Comentario"},
      {"mp3_v23.mp3", "DATE", "Año"},
      {"mp3_v23.mp3", "TRACKNUMBER", "Nº de pista"},
      {"mp3_v23.mp3", "BPM", "BPM"},
      {"mp3_v23.mp3", "INITIALKEY", "Tono"},
      {"wav_info_id3.wav", "ALBUMARTIST", "Artista del álbum"},
      {"aiff_text_id3.aiff", "COMPOSER", "Compositor"},
      {"m4a_tagged.m4a", "ALBUM", "Álbum"},
      {"m4a_tagged.m4a", "ALBUMARTIST", "Artista del álbum"},
      {"m4a_tagged.m4a", "GENRE", "Género"},
      {"m4a_tagged.m4a", "COMPOSER", "Compositor"},
      {"m4a_tagged.m4a", "COMMENT", "Comentario"},
      {"m4a_tagged.m4a", "DATE", "Año"},
      {"m4a_tagged.m4a", "TRACKNUMBER", "Nº de pista"},
      {"m4a_tagged.m4a", "BPM", "BPM"},
      {"m4a_tagged.m4a", "INITIALKEY", "Tono"},
      {"flac_tagged.flac", "ALBUM", "Álbum"},
      {"flac_tagged.flac", "ALBUMARTIST", "Artista del álbum"},
      {"flac_tagged.flac", "GENRE", "Género"},
      {"flac_tagged.flac", "COMPOSER", "Compositor"},
      {"flac_tagged.flac", "COMMENT", "Comentario"},
      {"flac_tagged.flac", "DATE", "Año"},
      {"flac_tagged.flac", "TRACKNUMBER", "Nº de pista"},
      {"flac_tagged.flac", "TRACKTOTAL", "Nº de pista"},
      {"flac_tagged.flac", "BPM", "BPM"},
      {"flac_tagged.flac", "INITIALKEY", "Tono"},
      {"wavpack_ape.wv", "ALBUMARTIST", "Artista del álbum"},
      {"wavpack_ape.wv", "DATE", "Año"},
      {"wavpack_ape.wv", "TRACKNUMBER", "Nº de pista"},
      {"wavpack_ape.wv", "BPM", "BPM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " without " + c.lost);
    const fs::path file = copy(c.file);
    lose_item_when_saving_for_tests(c.lost);
    // The plan fills all the fields in the table, so whichever item is dropped leaves a gap to be
    // found.
    const auto r = write_tags(file.string(), kFullPlan, ArtworkKeep{}, Id3Version::v23);
    // Switched off before the assertions, because a failed ASSERT leaves the test at once and the
    // hook would stay on for later ones.
    lose_item_when_saving_for_tests("");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("No se pudieron escribir las etiquetas: las etiquetas no se "
                                     "guardaron bien (campo: ") +
                             c.field + ")");
  }
}

// Remove takes the pictures out of the tags it writes; a cover in a tag it does not
// write (an MP3's APE tag, a FLAC file's ID3v2 tag) stays, and the write succeeds.
TEST_F(WriteTags, RemoveEmptiesTheWrittenTagsOnly) {
  const fs::path mp3 = copy("odd_audio/mp3_ape_cover.mp3");
  auto r = write_tags(mp3.string(), kFullPlan, ArtworkRemove{}, Id3Version::v24);
  ASSERT_TRUE(r.ok()) << r.error();
  // This script lists the items of each tag separately, so a cover can be traced to the tag that
  // holds it.
  json seen = test::referee_json("tag_items_referee.py", mp3);
  // mutagen keys a picture frame as APIC: plus its description, so "APIC:" is one without a
  // description.
  EXPECT_FALSE(seen["id3v2"].contains("APIC:")) << seen.dump();
  EXPECT_TRUE(seen["ape"].contains("COVER ART (FRONT)")) << seen.dump();

  const fs::path flac = copy("kept_tags/id3v23_beside.flac");
  r = write_tags(flac.string(), kFullPlan, ArtworkRemove{}, Id3Version::v23);
  ASSERT_TRUE(r.ok()) << r.error();
  seen = test::referee_json("tag_items_referee.py", flac);
  // A FLAC file can hold covers as picture blocks or inside a Vorbis comment, so both places must
  // be empty.
  EXPECT_EQ(seen["flac_pictures"], json::array());
  EXPECT_FALSE(seen["vorbis"].contains("METADATA_BLOCK_PICTURE"));
  EXPECT_TRUE(seen["id3v2"].contains("APIC:")) << seen.dump();
}

TEST_F(WriteTags, AudioChangedByTheWriteFails) {
  // If the new tag fitted the space already reserved, no audio would move and the hook would have
  // nothing to damage.
  const std::vector<uint8_t> big(64 * 1024, 0x42);  // grows the tag past its padding
  for (const char* name :
       {"mp3_v23.mp3", "flac_tagged.flac", "adts_id3_in_audio.aac", "odd_audio/ogg_vorbis.ogg"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name);
    damage_moved_tails_for_tests(true);
    // The hook spoils the audio that is shifted to make room. The write has to notice by comparing
    // the audio itself, since the tags alone would read back well.
    const auto r =
        write_tags(file.string(), kFullPlan, ArtworkSet{big, "image/png"}, Id3Version::v24);
    damage_moved_tails_for_tests(false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "No se pudieron escribir las etiquetas: el audio cambió al escribir las "
              "etiquetas");
  }
}

TEST_F(WriteTags, FilesWhoseAudioDoesNotFitAreNotTouched) {
  constexpr const char* kMismatch =
      "No se pudieron escribir las etiquetas: el archivo declara un tamaño de audio que no "
      "cuadra con su contenido; no se toca";
  constexpr const char* kNoAudio =
      "No se pudieron escribir las etiquetas: el archivo de audio no es válido o está dañado";
  // The two errors tell apart audio whose declared size disagrees with the content and files in
  // which no valid audio is found.
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"layouts/wav_more_than_declared.wav", kMismatch},
      {"odd_audio/wav_chunks_only.wav", kNoAudio},
      {"odd_audio/aiff_chunks_only.aiff", kNoAudio},
      {"odd_audio/flac_bad_streaminfo.flac", kNoAudio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = copy(c.file);
    const std::string bytes = bytes_of(file);
    const std::string audio = audio_md5(file);
    // Plan and cover are the ones that succeed elsewhere, so the refusal can only come from the
    // file.
    const auto r =
        write_tags(file.string(), kFullPlan, ArtworkSet{kNewCover, "image/png"}, Id3Version::v24);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // Equal bytes show that the refusal came before anything was written, not after a write that
    // was undone halfway.
    EXPECT_TRUE(bytes_of(file) == bytes);
    EXPECT_EQ(audio_md5(file), audio);
  }
}

TEST_F(WriteTags, AFailedWriteIsNeverSuccess) {
  // Each write of the saves in turn fails, as on a full disk; TagLib alone would
  // report success. Once n passes the number of writes, the write succeeds.
  const struct {
    const char* file;
    // Compared as an exact set: it shows both that each of these saves reports its failed writes
    // and that no other tag is written, such as the ID3 tag of a FLAC file.
    std::set<std::string> kinds;  // the kinds whose saves were made to fail
  } cases[] = {
      {"mp3_v23_v1.mp3", {"Id3v2", "Id3v1"}},
      {"adts_tagged.aac", {"Id3v2", "Id3v1"}},
      {"wav_info_id3.wav", {"Id3v2", "RiffInfo"}},
      {"aiff_text_id3.aiff", {"Id3v2"}},
      {"flac_tagged.flac", {"VorbisComments"}},
      {"flac_id3_only.flac", {"VorbisComments"}},
      {"m4a_tagged.m4a", {"Mp4Ilst"}},
      {"wavpack_ape.wv", {"Ape"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::set<std::string> kinds;
    // A file saved with three writes fails for n = 1, 2 and 3 and succeeds for n = 4, which ends
    // the loop.
    int n = 1;
    for (;; ++n) {
      // Stops the loop should the write keep failing whatever n is.
      ASSERT_LT(n, 20);
      // A new copy each round, since the failed round before may have left its file half written.
      const fs::path file = copy(c.file);
      fail_nth_write_for_tests(n);
      const auto r =
          write_tags(file.string(), kFullPlan, ArtworkSet{kNewCover, "image/png"}, Id3Version::v24);
      fail_nth_write_for_tests(0);
      if (r.ok()) break;
      const std::string prefix =
          "No se pudieron escribir las etiquetas: no se pudo escribir la etiqueta ";
      ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
      // Takes the text between the prefix and the next colon: "Id3v2: error de escritura" gives
      // "Id3v2".
      const std::string kind =
          r.error().substr(prefix.size(), r.error().find(':', prefix.size()) - prefix.size());
      kinds.insert(kind);
      EXPECT_EQ(r.error(), prefix + kind + ": error de escritura: No space left on device");
    }
    // Success at n = 1 would mean that no write was ever made to fail.
    EXPECT_GE(n, 2);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST_F(WriteTags, AFullFileSystemFailsTheWrite) {
  const fs::path mnt = dir_.path() / "small";
  fs::create_directory(mnt);
  // Mounting needs rights that a normal user lacks, so the test is skipped where they are missing.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path file = mnt / "a.flac";
  fs::copy_file(fixture("tags/flac_tagged.flac"), file);
  // File and filler together take up the 16 KiB. tmpfs hands out whole pages, so the end of the
  // filler may not fit, but no page stays free either way. The unnamed stream is closed before the
  // write below starts.
  std::ofstream(mnt / "filler", std::ios::binary)
      << std::string(16 * 1024 - fs::file_size(file), 'x');
  // Larger than the space the file already occupies can absorb, so the save has to ask for new
  // pages.
  const std::vector<uint8_t> big(8 * 1024, 0x42);
  const auto r =
      write_tags(file.string(), kFullPlan, ArtworkSet{big, "image/png"}, Id3Version::v24);
  ::umount(mnt.c_str());
  // Asserted only after the unmount, because an early return would leave the file system mounted
  // inside the temporary folder.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().rfind(
          "No se pudieron escribir las etiquetas: no se pudo escribir la etiqueta VorbisComments: ",
          0),
      0u)
      << r.error();
}

TEST_F(WriteTags, AFileThatCannotBeOpenedForWritingFailsWithTheSystemText) {
  // Mode 0444 keeps the file readable but not writable, and 0755 on the folder lets another user
  // reach it.
  const fs::path file = copy("mp3_v23.mp3");
  ::chmod(file.c_str(), 0444);
  ::chmod(dir_.path().c_str(), 0755);
  // Root writes to read-only files, so the write runs as nobody in a child process.
  int pipe_fds[2];
  // The child sends its result as text, since expectations that failed in the child would not be
  // seen by this process.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // If the rights cannot be dropped the child sends nothing, and the comparison of the text
    // fails.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    // Reading is allowed, so the file passes the first steps and the error appears when the Id3v2
    // tag is to be saved. The message therefore names that tag.
    const auto r = write_tags(file.string(), kFullPlan, ArtworkKeep{}, Id3Version::v24);
    const std::string text = r.ok() ? "ok" : r.error();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent has closed its own writing end, so read returns 0 once the child is gone; with that
  // end open the loop would wait forever.
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  // Waiting only clears away the finished child; the text received decides the test.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(text,
            "No se pudieron escribir las etiquetas: no se pudo escribir la etiqueta Id3v2: "
            "Permission denied");
}

// Writes from several threads at once in fresh processes: TagLib fills some tables
// on first use without a lock, so only a process that has not yet opened a file
// shows a race there. ctest runs each test in a process of its own; the children
// are forked before the test touches TagLib.
// M4A many times over: the more threads reach its table at once, the likelier a race.
const char* const kFiles[] = {"m4a_tagged.m4a",   "m4a_tagged.m4a",   "m4a_tagged.m4a",
                              "m4a_tagged.m4a",   "m4a_tagged.m4a",   "m4a_tagged.m4a",
                              "m4a_tagged.m4a",   "m4a_tagged.m4a",   "mp3_v23.mp3",
                              "flac_tagged.flac", "wav_info_id3.wav", "aiff_text_id3.aiff"};

// One fresh process: every file opened by a thread of its own, then all let go at
// once into the building of their tags (where TagLib's tables are reached first),
// saved, and read back whole. 0 when every save succeeded and every field holds.
int write_all_at_once(const fs::path& dir) {
  std::vector<fs::path> copies;
  for (const char* name : kFiles) {
    // The running number keeps repeated names apart: 0_m4a_tagged.m4a, 1_m4a_tagged.m4a and so on.
    copies.push_back(dir / (std::to_string(copies.size()) + "_" + name));
    fs::copy_file(test::fixture(std::string("tags/") + name), copies.back());
  }
  // A simple barrier: it starts at the number of files, 12 here, and threads spin until the last
  // one has opened its file and brought it to zero.
  std::atomic<int> waiting{static_cast<int>(copies.size())};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (const fs::path& file : copies) {
    // The path is copied into the thread; everything else is shared by reference and outlives the
    // threads because they are joined before the return.
    threads.emplace_back([&, file] {
      auto audio = open_audio_file(file.string(), true);
      // Counted down before the result is checked, as a thread that left early without doing so
      // would keep the others spinning.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      if (!audio) return (void)bad.fetch_add(1);
      // The steps of a write are called one by one here, so that the barrier can sit between
      // opening the file and building its tag.
      const auto tag = tag_of_kind(*audio, primary_tag_kind(audio->format), true);
      // Writes the values in their read-back form, so the comparison below needs no allowance for
      // rounding or a shortened date.
      set_tag_items(*tag, build_items(tag_items(*audio, *tag), kFullReadBack, tag->kind));
      const bool saved = save_tag(*audio, tag->kind, Id3Version::v24);
      audio = Error{};  // closes the file
      const auto back = read_tags(file.string());
      // A thread counts as bad once, whether its save failed, its file could not be read or a
      // field differs.
      if (!saved || !back || write_tag_data(back->tags) != write_tag_data(kFullReadBack))
        bad.fetch_add(1);
    });
  }
  // The counters and paths live on this stack frame, so the threads must end before it does; only
  // then is the count final.
  for (auto& t : threads) t.join();
  return bad.load() == 0 ? 0 : 1;
}

// Threads of this process: fork copies only the calling one, with whatever locks
// the others held (the allocator's among them).
int threads_running() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "Threads:" is 8 characters long, and stoi skips the blanks before the number.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  // Without the line the count is unknown, and the caller goes on to fork as if there were one
  // thread.
  return 0;
}

TEST(WriteTagsAtOnce, FreshProcessesWritingFromSeveralThreadsKeepEveryField) {
  // Run with other tests in one process (libvips keeps threads), forking could copy
  // a held lock and hang; the test then runs in a process of its own.
  if (threads_running() > 1) {
    // Runs this program again for this one test. With a single thread there, the new process
    // passes over this branch and does the forking below.
    const pid_t child = test::start_this_program(
        "WriteTagsAtOnce.FreshProcessesWritingFromSeveralThreadsKeepEveryField");
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Being killed by a signal, as a race in memory may cause, must not count as a clean exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return;
  }
  test::TempDir dir;
  // A race shows only now and then, so the attempt is repeated in 40 processes, four at a time
  // with 12 threads each.
  constexpr int kRuns = 40;
  constexpr int kAtOnce = 4;
  int failed = 0;
  int started = 0;
  int running = 0;
  // Starts children until four run, then waits for one before starting the next. After the
  // fortieth start it only waits, until none is left.
  while (started < kRuns || running > 0) {
    if (started < kRuns && running < kAtOnce) {
      // File names repeat from run to run, so each process gets a folder of its own.
      const fs::path run_dir = dir.path() / std::to_string(started);
      fs::create_directory(run_dir);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // _exit: the child's own leak check would only report the parent's objects.
      if (child == 0) ::_exit(write_all_at_once(run_dir));
      // Only the parent gets here, because the child ends inside _exit.
      ++started;
      ++running;
      continue;
    }
    int status = 0;
    // Takes whichever child ends first; the order does not matter, since only failures are
    // counted.
    ASSERT_GT(::wait(&status), 0);
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0) << "of " << kRuns << " processes";
}

}  // namespace
}  // namespace velmora

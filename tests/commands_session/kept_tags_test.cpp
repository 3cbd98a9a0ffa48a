// A tag write changes what it was asked to and nothing else: what other taggers write
// beside Velmora's fields is in the file afterwards, as mutagen reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/write_tags.h"
#include "harness.h"
#include "tag_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNewTitle = "Nuevo Título";

// mutagen's view of every item (tests/fixtures/tag_items_referee.py).
json items_of(const fs::path& file) {
  return test::referee_json("tag_items_referee.py", file);
}

bool writes_id3v2(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".mp3" || ext == ".wav" || ext == ".aiff";
}

// What the file says, with the title changed: what processing writes when the
// proposal only mends the title.
TagData title_only(const fs::path& file) {
  auto read = read_tags(file.string());
  EXPECT_TRUE(read.ok()) << read.error();
  TagData plan = read.ok() ? read->tags : TagData{};
  plan.title = kNewTitle;
  return plan;
}

class KeptTags : public ::testing::Test {
 protected:
  // A name alone is one of kept_tags/; "tags/x.mp3" names its folder.
  fs::path copy(const std::string& name) {
    return test::copy_fixture(name.find('/') == std::string::npos ? "kept_tags/" + name : name,
                              dir_.path());
  }
  test::TempDir dir_;
};

// Each row is written with a plan that changes only the title, then again with the same
// plan, which must leave the file as it is. After the first write mutagen must see
// what it saw before, the title changed, with the changes the row names (a JSON
// merge patch on its view): those the chosen ID3v2 version needs, and what the
// writer's own rules remove.
TEST_F(KeptTags, AWriteKeepsWhatOtherTaggersWrite) {
  const struct {
    const char* file;
    const char* shows;
    const char* as_v23 = "{}";  // the changes when written as version 2.3
    const char* as_v24 = "{}";
  } rows[] = {
      {"credits_v24.mp3", "involved people and musicians (TIPL, TMCL)",
       R"({"id3v2": {"TIPL": null, "TMCL": null, "IPLS": ["bass: Bo Bass",
           "engineer: Eve Engineer", "guitar: Gil Guitar", "mix: Max Mixer",
           "producer: Pat Producer"]}})"},
      {"credits_v23.mp3", "version 2.3's one list of credits (IPLS)", "{}",
       R"({"id3v2": {"IPLS": null, "TIPL": ["guitar: Gil Guitar", "producer: Pat Producer"]}})"},
      {"lyrics.mp3", "lyrics in two languages (USLT) and synchronised lyrics (SYLT)"},
      {"described.mp3", "comments with a description (COMM) and user texts (TXXX)"},
      // TagLib writes a play counter of 0 where there was none; it holds the same.
      {"ratings.mp3", "ratings and play counts (POPM, PCNT)",
       R"({"id3v2": {"POPM:no@email": {"count": 0}}})",
       R"({"id3v2": {"POPM:no@email": {"count": 0}}})"},
      {"ids.mp3", "ids (UFID, TXXX, TSRC)"},
      {"private.mp3", "private frames and objects (PRIV, GEOB)"},
      {"pictures.mp3", "pictures of other types (APIC)"},
      {"texts.mp3", "other text and link frames"},
      {"tags/mp3_chapters.mp3", "chapters with frames of their own (CHAP, CTOC)"},
      {"v24_only.mp3", "version 2.4's mood, set subtitle and release date",
       R"({"id3v2": {"TMOO": null, "TSST": null, "TDRL": null, "TXXX:MOOD": ["Calm"],
           "TXXX:SETSUBTITLE": ["The Slow Side"], "TXXX:RELEASEDATE": ["2020-05-04"]}})"},
      // The year read from it is the plan's, written as the recording date.
      {"original_date.mp3", "a whole original release date (TDOR)",
       R"({"id3v2": {"TDOR": null, "TORY": ["1999"], "TXXX:ORIGINALDATE": ["1999-05-01"],
           "TYER": ["1999"]}})",
       R"({"id3v2": {"TDRC": ["1999"]}})"},
      {"rvad_v23.mp3", "version 2.3's relative volume (RVAD), written as 2.3 only"},
      {"zero_frame_v23.mp3", "the frames after an empty one"},
      // Album and disc behind the empty frame too: the reader missing them, the plan would
      // have cleared them.
      {"zero_frame_unsync_v23.mp3", "the same in a version 2.3 tag unsynchronised as a whole"},
      {"zero_frame_v22.mp3", "the same in a version 2.2 tag",
       R"({"id3v2": {"APIC:other": {"mime": "image/png"}}})",
       R"({"id3v2": {"APIC:other": {"mime": "image/png"}}})"},
      {"extended_header_v23.mp3", "the frames after a version 2.3 extended header"},
      {"extended_header_crc_v23.mp3", "the same with a CRC"},
      {"compressed_v23.mp3", "compressed frames, written out plain"},
      {"compressed_v24.mp3", "a compressed frame with its data length, written out plain"},
      {"itunes_sizes_v24.mp3", "version 2.4 sizes as plain numbers, as iTunes writes them"},
      {"unsync_v23.mp3", "a version 2.3 tag unsynchronised as a whole"},
      {"unsync_v24.mp3", "an unsynchronised version 2.4 frame"},
      // mutagen shows version 2.2 frames under their later names already.
      {"v22.mp3", "a version 2.2 tag, written in the version chosen",
       R"({"id3v2": {"APIC:back": {"mime": "image/jpeg"}}})",
       R"({"id3v2": {"APIC:back": {"mime": "image/jpeg"}}})"},
      {"ape_beside.mp3", "an APE tag beside the ID3v2 tag, not written"},
      {"id3v23_beside.flac", "a FLAC file's version 2.3 ID3v2 tag, not written"},
      {"fields.flac", "other Vorbis fields and pictures of other types; the other total goes",
       R"({"vorbis": {"TOTALTRACKS": null}})"},
      {"items.m4a", "MP4 items, free-form ones among them"},
      {"store.m4a", "the iTunes Store's and podcast apps' MP4 items"},
      {"items.wv", "APE items: texts, a list, a link and a binary item"},
      {"info.wav", "RIFF INFO chunks beside the ones written; an ID3v2 tag is added",
       R"({"id3v2": {"TIT2": ["Nuevo Título"], "TPE1": ["Old Artist"], "version": 3}})",
       R"({"id3v2": {"TIT2": ["Nuevo Título"], "TPE1": ["Old Artist"], "version": 4}})"},
      {"tags/aiff_text_id3.aiff", "AIFF text chunks, not written"},
      // What the writer's own rules remove, as each row expects it.
      {"two_values.mp3", "a title's and an artist's later values go; date and track rewritten",
       R"({"id3v2": {"TPE1": ["Old Artist"], "TRCK": ["3/12"], "TDRC": null,
           "TYER": ["2019"]}})",
       R"({"id3v2": {"TPE1": ["Old Artist"], "TRCK": ["3/12"], "TDRC": ["2019"]}})"},
      {"year_v23.mp3", "the recording date keeps only its year",
       R"({"id3v2": {"TDAT": null, "TIME": null}})",
       R"({"id3v2": {"TDAT": null, "TIME": null, "TYER": null, "TDRC": ["2019"], "TORY": null,
           "TDOR": ["1999"]}})"},
      {"tags/flac_tagged.flac", "a date that gives no year goes, with the year item",
       R"({"vorbis": {"DATE": null, "YEAR": null,
           "ARTIST": ["Flac Artist feat. Other & More"]}})"},
  };
  for (const auto& row : rows) {
    for (const Id3Version version : {Id3Version::v23, Id3Version::v24}) {
      const fs::path file = copy(row.file);
      if (version == Id3Version::v24 && !writes_id3v2(file)) continue;
      if (version == Id3Version::v24 && std::string(row.file) == "rvad_v23.mp3") continue;
      SCOPED_TRACE(std::string(row.shows) + (version == Id3Version::v23 ? ", v2.3" : ", v2.4"));
      json expected = items_of(file);
      const auto written = write_tags(file.string(), title_only(file), ArtworkKeep{}, version);
      ASSERT_TRUE(written.ok()) << written.error();

      const std::string ext = file.extension().string();
      if (ext == ".flac") expected["vorbis"]["TITLE"] = {kNewTitle};
      if (ext == ".m4a") expected["mp4"]["\xC2\xA9nam"] = {kNewTitle};
      if (ext == ".wv") expected["ape"]["TITLE"] = std::string("0 ") + kNewTitle;
      if (writes_id3v2(file) && expected.contains("id3v2")) {
        expected["id3v2"]["TIT2"] = {kNewTitle};
        expected["id3v2"]["version"] = version == Id3Version::v23 ? 3 : 4;
      }
      if (expected.contains("riff_info")) expected["riff_info"]["INAM"] = kNewTitle;
      expected.merge_patch(json::parse(version == Id3Version::v23 ? row.as_v23 : row.as_v24));
      EXPECT_EQ(items_of(file).dump(1), expected.dump(1));

      // Written again, the file stays as it is: nothing is lost a write later.
      const std::string once = test::bytes_of(file);
      ASSERT_TRUE(write_tags(file.string(), title_only(file), ArtworkKeep{}, version).ok());
      EXPECT_TRUE(test::bytes_of(file) == once);
    }
  }
}

constexpr const char* kLost =
    "No se pudieron escribir las etiquetas: la escritura habría perdido datos de la etiqueta ";

// The primary tag saved without an item the plan does not touch: the write fails and
// names the frame or item, whatever the tag's kind.
TEST_F(KeptTags, AnItemLostOnTheWayIsNamed) {
  const struct {
    const char* file;
    const char* lost;  // the generic item the primary tag is saved without
    const char* named;
  } cases[] = {
      {"credits_v24.mp3", "PERFORMER:GUITAR", "TMCL"},
      {"lyrics.mp3", "LYRICS", "USLT"},
      {"ids.mp3", "MUSICBRAINZ_ALBUMID", "TXXX"},
      {"items.m4a", "MUSICBRAINZ_ALBUMID", "----:com.apple.iTunes:MusicBrainz Album Id"},
      {"fields.flac", "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_ALBUMID"},
      {"items.wv", "LYRICS", "LYRICS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " without " + c.lost);
    const fs::path file = copy(c.file);
    lose_item_when_saving_for_tests(c.lost);
    const auto r = write_tags(file.string(), title_only(file), ArtworkKeep{}, Id3Version::v24);
    lose_item_when_saving_for_tests("");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(kLost) + "(" + c.named + ")");
  }
}

// A frame the chosen version has no faithful form for is not dropped: the write is
// refused. Written in the version that holds it, it is kept.
TEST_F(KeptTags, AFrameTheVersionCannotHoldRefusesTheWrite) {
  const struct {
    const char* file;
    Id3Version refused, kept;
    const char* frame;
    const char* key;  // as mutagen keys it
  } cases[] = {
      {"rva2.mp3", Id3Version::v23, Id3Version::v24, "RVA2", "RVA2:track"},
      {"rvad_v23.mp3", Id3Version::v24, Id3Version::v23, "RVAD", "RVAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path file = copy(c.file);
    auto r = write_tags(file.string(), title_only(file), ArtworkKeep{}, c.refused);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(kLost) + "(" + c.frame + ")");
    file = copy(c.file);
    const json before = items_of(file)["id3v2"][c.key];
    r = write_tags(file.string(), title_only(file), ArtworkKeep{}, c.kept);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(items_of(file)["id3v2"][c.key], before);
  }
}

}  // namespace
}  // namespace velmora

/*
 * Checks the inventory of tag items that serves to prove what a write left alone. Fixtures are
 * opened read-only and must list the expected entries, and copies with an oversized length field
 * must still be read without an error. The comparison of two inventories is then tested on
 * hand-made entries, without files. An entry is a tag kind, a key and a list of text fields, and
 * that shape joins the reading half to the comparing half.
 */
#include "commands_session/tags/tag_inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands_session/tags/read_tags.h"
#include "harness.h"
#include "tag_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A proof is only as wide as what it reads: every kind of tag shows its items.
TEST(TagInventory, ReadsEveryKindOfTag) {
  // The fields follow the kind of item: COMM lists language, description and text, TIPL alternates
  // role and name, and an APE item starts with its type, "0" for text and "2" for a link. The
  // explicit length in std::string("one\0two", 7) keeps the zero byte between two values; a plain
  // literal would end at "one".
  const struct {
    const char* file;
    TagKind kind;
    const char* key;
    // Left empty, only the presence of the kind and key is checked.
    std::vector<std::string> fields;
  } cases[] = {
      {"kept_tags/credits_v24.mp3",
       TagKind::id3v2,
       "TIPL",
       {"engineer", "Eve Engineer", "mix", "Max Mixer", "producer", "Pat Producer"}},
      {"kept_tags/credits_v23.mp3",
       TagKind::id3v2,
       "IPLS",
       {"guitar", "Gil Guitar", "producer", "Pat Producer"}},
      {"kept_tags/described.mp3", TagKind::id3v2, "COMM", {"eng", "Songs-DB_Custom1", "Café"}},
      {"kept_tags/described.mp3", TagKind::id3v2, "TXXX", {"CATALOGNUMBER", "CAT-1", "CAT-2"}},
      {"kept_tags/ratings.mp3", TagKind::id3v2, "POPM", {"no@email", "128", "0"}},
      {"kept_tags/zero_frame_v23.mp3", TagKind::id3v2, "TPOS", {"2/3"}},
      {"kept_tags/extended_header_crc_v23.mp3", TagKind::id3v2, "TPOS", {"1/2"}},
      {"kept_tags/compressed_v24.mp3",
       TagKind::id3v2,
       "TXXX",
       {"Compressed Note",
        "kept kept kept kept kept kept kept kept kept kept kept kept kept kept kept kept kept "
        "kept kept kept "}},
      {"kept_tags/v22.mp3", TagKind::id3v2, "TXXX", {"Note", "kept"}},
      {"kept_tags/id3v23_beside.flac", TagKind::id3v2, "IPLS", {"producer", "Pat Producer"}},
      {"kept_tags/ape_beside.mp3", TagKind::ape, "CUSTOM", {"0", "Kept"}},
      {"kept_tags/items.wv", TagKind::ape, "MY ITEM", {"0", std::string("one\0two", 7)}},
      {"kept_tags/items.wv", TagKind::ape, "RELATED", {"2", "https://example.org/notes"}},
      {"kept_tags/fields.flac", TagKind::vorbis_comments, "MY FIELD", {"kept"}},
      {"odd_audio/ogg_opus.opus", TagKind::vorbis_comments, "ENCODER", {}},
      {"kept_tags/items.m4a", TagKind::mp4_ilst, "----:org.example:Custom", {"1:kept"}},
      {"kept_tags/items.m4a", TagKind::mp4_ilst, "disk", {"p1/2"}},
      {"kept_tags/items.m4a", TagKind::mp4_ilst, "cpil", {"n1"}},
      {"kept_tags/info.wav", TagKind::riff_info, "ICOP", {"2001 Sello"}},
      {"tags/aiff_text_id3.aiff", TagKind::aiff_text, "AUTH", {"Chunk Author"}},
      {"tags/aiff_text_id3.aiff", TagKind::id3v2, "TKEY", {"C"}},
      {"tags/mp3_v23_v1.mp3", TagKind::id3v1, "ID3v1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.key);
    auto audio = open_audio_file(test::fixture(c.file).string(), false);
    ASSERT_TRUE(audio.ok()) << audio.error();
    const auto inventory = take_inventory(*audio);
    ASSERT_TRUE(inventory.ok()) << inventory.error();
    // One matching entry is enough, since a file may hold other items and several frames under the
    // same key, as described.mp3 may with COMM and TXXX.
    const auto found =
        std::find_if(inventory->entries.begin(), inventory->entries.end(), [&](const TagEntry& e) {
          return e.kind == c.kind && e.key == c.key && (c.fields.empty() || e.fields == c.fields);
        });
    EXPECT_NE(found, inventory->entries.end());
  }
}

// Sizes that run past their tag end its reading there; they never wrap around.
TEST(TagInventory, SizesPastTheEndStopTheReading) {
  // Both rows plant the same number: RIFF stores sizes with the low byte first, ID3 with the high
  // byte first.
  const struct {
    const char* file;
    const char* find;  // the size follows these bytes
    // Distance from the found bytes to the size: 4 passes the chunk name, 10 passes the ID3v2
    // header and lands on the extended header.
    size_t skip;
    const char* size;  // 0xFFFFFFF8: added to an offset, it wraps to 8 less
  } cases[] = {
      {"kept_tags/info.wav", "ICOP", 4, "\xF8\xFF\xFF\xFF"},
      {"kept_tags/extended_header_v23.mp3", "ID3", 10, "\xFF\xFF\xFF\xF8"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir.path() / fs::path(c.file).filename();
    std::string bytes = test::bytes_of(test::fixture(c.file));
    const size_t at = bytes.find(c.find) + c.skip;
    // Four bytes replace four, so all other offsets in the file still hold. None of them is zero,
    // so the C string is copied whole.
    bytes.replace(at, 4, c.size);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // file is opened.
    std::ofstream(file, std::ios::binary) << bytes;
    auto audio = open_audio_file(file.string(), false);
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_TRUE(take_inventory(*audio).ok());
    EXPECT_TRUE(read_tags(file.string()).ok());
  }
}

TEST(TagInventory, ADifferenceOutsideTheScopeIsNamed) {
  const TagEntry mood{TagKind::id3v2, "TMOO", {"Calm"}};
  // The same mood in the form version 2.3 can hold, as that version has no TMOO frame.
  const TagEntry mood_v23{TagKind::id3v2, "TXXX", {"MOOD", "Calm"}};
  const TagEntry title{TagKind::id3v2, "TIT2", {"Old"}};
  // The second field is the picture type: 4 is a back cover, 3 a front cover.
  const TagEntry back{TagKind::id3v2, "APIC", {"image/jpeg", "4", "", "b"}};
  const TagEntry front{TagKind::id3v2, "APIC", {"image/png", "3", "", "f"}};
  const TagEntry ape{TagKind::ape, "CUSTOM", {"0", "Kept"}};
  // A scope names the tag kinds written, what happens to pictures and the ID3 version saved;
  // changes it does not explain are differences.
  const WriteScope v23{{TagKind::id3v2}, PictureChange::keep, Id3Version::v23};
  const WriteScope v24{{TagKind::id3v2}, PictureChange::keep, Id3Version::v24};
  const WriteScope set_v24{{TagKind::id3v2}, PictureChange::set, Id3Version::v24};
  const WriteScope remove_v24{{TagKind::id3v2}, PictureChange::remove, Id3Version::v24};
  // The items before are first put in the form the saved version gives them. That is why a mood
  // lost in a 2.3 save is reported as TXXX and not as the TMOO it was read from.
  const struct {
    const char* shows;
    std::vector<TagEntry> before, after;
    WriteScope scope;
    std::optional<std::string> named;
  } cases[] = {
      {"an item the plan writes may change", {title, mood}, {mood}, v24, std::nullopt},
      {"another may not", {title, mood}, {title}, v24, "TMOO"},
      {"nor be added", {title}, {title, mood}, v24, "TMOO"},
      {"version 2.3 keeps a mood as user text", {mood}, {mood_v23}, v23, std::nullopt},
      {"and must", {mood}, {}, v23, "TXXX"},
      {"Set replaces front covers only", {back, front}, {back}, set_v24, std::nullopt},
      {"a back cover stays", {back, front}, {front}, set_v24, "APIC"},
      {"Remove takes every picture", {back, front}, {}, remove_v24, std::nullopt},
      {"a tag not written stays as it is", {ape}, {}, v24, "CUSTOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    // The 4 is equal on both sides, so only the entries can make a difference.
    EXPECT_EQ(first_difference({c.before, 4}, {c.after, 4}, c.scope), c.named);
  }
}

}  // namespace
}  // namespace velmora

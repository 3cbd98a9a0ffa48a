/*
 * Fixes the exact JSON text of track records and tags, including key order, nulls and the
 * treatment of values JSON cannot hold. Some tests compare with literal text; the largest builds
 * the same record as an ordered JSON tree and compares the directly written text with that tree's
 * text. The rest cover reading tags back, the words for statuses and confidences, and copying a
 * track.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state/records.h"

namespace velmora {
namespace {

constexpr const char* kNullTags =
    R"({"title":null,"artist":null,"featured":null,"album":null,"album_artist":null,"genre":null,)"
    R"("year":null,"track_number":null,"composer":null,"comment":null,"bpm":null,"key":null})";

TEST(Records, TagDataWritesAllTwelveKeysInOrder) {
  EXPECT_EQ(json_text(write_tag_data(TagData{})), kNullTags);
  TagData tags;
  // An empty text and an absent one must stay apart: title is written as "" while the untouched
  // fields are null.
  tags.title = "";
  tags.key = "Am";
  EXPECT_EQ(
      json_text(write_tag_data(tags)),
      R"({"title":"","artist":null,"featured":null,"album":null,"album_artist":null,"genre":null,)"
      R"("year":null,"track_number":null,"composer":null,"comment":null,"bpm":null,"key":"Am"})");
}

// The complete text of one record, so renaming, adding or moving a key fails here. Fields left
// unset show their default form: null, false or an empty list.
TEST(Records, TrackInfoGoldenForm) {
  TrackInfo t;
  t.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  t.path = "/música/a.mp3";
  t.file_name = "a.mp3";
  t.ext = "mp3";
  t.size = 1234;
  t.duration_secs = 180.5;
  t.bitrate_kbps = 320;
  t.confidence = Confidence::medium;
  t.status = TrackStatus::ready;
  t.sources = {"tags", "filename"};
  t.match_score = 87;
  const std::string expected =
      std::string(
          R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","path":"/música/a.mp3","file_name":"a.mp3",)") +
      R"("ext":"mp3","size":1234,"duration_secs":180.5,"bitrate_kbps":320,"existing":)" +
      kNullTags + R"(,"proposed":)" + kNullTags +
      R"(,"proposed_file_name":null,"has_existing_artwork":false,"artwork_source":null,)"
      R"("confidence":"medium","sources":["tags","filename"],"notes":[],"status":"ready","error":null,)"
      R"("duplicate_group":null,"duplicate_reason":null,"output_path":null,"match_score":87,"match_basis":[]})";
  EXPECT_EQ(track_info_json(t), expected);
}

// JSON has no number for NaN or infinity, so the duration becomes null. The byte FF is never valid
// UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD, while the text around it is kept.
TEST(Records, NonFiniteDurationAndBadBytesStillSerialise) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    TrackInfo t;
    t.duration_secs = d;
    EXPECT_EQ(write_track_info(t)["duration_secs"], nullptr);
  }
  TrackInfo t;
  t.file_name = "bad\xff.mp3";
  EXPECT_NE(track_info_json(t).find("bad\xEF\xBF\xBD.mp3"), std::string::npos);
}

TEST(Records, ListJsonAndWords) {
  EXPECT_EQ(track_infos_json({}), "[]");
  const std::pair<TrackStatus, const char*> statuses[] = {
      {TrackStatus::pending, "pending"}, {TrackStatus::analyzing, "analyzing"},
      {TrackStatus::ready, "ready"},     {TrackStatus::processing, "processing"},
      {TrackStatus::done, "done"},       {TrackStatus::failed, "failed"},
      {TrackStatus::skipped, "skipped"}};
  for (const auto& [s, w] : statuses) EXPECT_STREQ(status_word(s), w);
}

// The answer text is written directly; these are the bytes a JSON library dump of the
// same record gives, for every kind of text and number a record can hold.
TEST(Records, TrackTextsAreTheJsonLibrarysDump) {
  using ojson = nlohmann::ordered_json;
  auto opt_text = [](const OptText& s) { return s ? ojson(*s) : ojson(nullptr); };
  // Pairs each key with the member that holds it. The order matters, since ordered_json keeps
  // insertion order and the comparison is byte for byte.
  const std::pair<const char*, OptText TagData::*> kTags[] = {
      {"title", &TagData::title},
      {"artist", &TagData::artist},
      {"featured", &TagData::featured},
      {"album", &TagData::album},
      {"album_artist", &TagData::album_artist},
      {"genre", &TagData::genre},
      {"year", &TagData::year},
      {"track_number", &TagData::track_number},
      {"composer", &TagData::composer},
      {"comment", &TagData::comment},
      {"bpm", &TagData::bpm},
      {"key", &TagData::key}};
  auto tags_tree = [&](const TagData& t) {
    ojson o = ojson::object();
    for (const auto& [name, member] : kTags) o[name] = opt_text(t.*member);
    return o;
  };
  // A second, independent description of the record. A field added to the direct writer must be
  // added here at the same position, or the comparison fails.
  auto tree = [&](const TrackInfo& t) {
    ojson o = ojson::object();
    o["id"] = t.id;
    o["path"] = t.path;
    o["file_name"] = t.file_name;
    o["ext"] = t.ext;
    o["size"] = t.size;
    o["duration_secs"] = t.duration_secs && std::isfinite(*t.duration_secs)
                             ? ojson(*t.duration_secs)
                             : ojson(nullptr);
    o["bitrate_kbps"] = t.bitrate_kbps ? ojson(*t.bitrate_kbps) : ojson(nullptr);
    o["existing"] = tags_tree(t.existing);
    o["proposed"] = tags_tree(t.proposed);
    o["proposed_file_name"] = opt_text(t.proposed_file_name);
    o["has_existing_artwork"] = t.has_existing_artwork;
    o["artwork_source"] = opt_text(t.artwork_source);
    o["confidence"] = confidence_word(t.confidence);
    o["sources"] = t.sources;
    o["notes"] = t.notes;
    o["status"] = status_word(t.status);
    o["error"] = opt_text(t.error);
    o["duplicate_group"] = opt_text(t.duplicate_group);
    o["duplicate_reason"] = opt_text(t.duplicate_reason);
    o["output_path"] = opt_text(t.output_path);
    o["match_score"] = t.match_score ? ojson(unsigned(*t.match_score)) : ojson(nullptr);
    o["match_basis"] = t.match_basis;
    return o;
  };
  // Beyond plain and multi-byte text, these hold characters that need escaping and several kinds
  // of malformed UTF-8: a stray byte, a sequence cut short, an overlong form, a surrogate and a
  // code point past the last valid one. Both writers must repair them alike.
  const char* const kTexts[] = {"",
                                "plain ascii",
                                "Canción Ñandú «ß» 日本 🎵",
                                "quote \" backslash \\ slash /",
                                "controls \x01\x08\t\n\x0c\r\x1f\x7f end",
                                "bad \xff byte",
                                "cut \xe2\x82",
                                "overlong \xc0\xaf and surrogate \xed\xa0\x80",
                                "\xf4\x90\x80\x80 beyond U+10FFFF"};
  // Number forms where two writers easily differ: negative zero, a fraction that is not exact in
  // binary, a large exponent, the smallest positive double, many digits and the two non-finite
  // kinds.
  const double kDurations[] = {0.0,
                               -0.0,
                               0.1,
                               180.5,
                               1e300,
                               5e-324,
                               123456789.123456789,
                               std::nan(""),
                               std::numeric_limits<double>::infinity()};
  std::vector<TrackInfo> infos;
  // There are nine texts and nine durations, so nine records use each duration once. The shifted
  // indexes wrap around and give the fields of one record different texts: record 8 has text 8 as
  // its id and text 0 in its path.
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    TrackInfo t;
    t.id = kTexts[i];
    t.path = std::string("/música/") + kTexts[(i + 1) % std::size(kTexts)];
    t.file_name = kTexts[(i + 2) % std::size(kTexts)];
    // Record 0 gets zero, which also avoids dividing by zero; record 1 gets the largest 64-bit
    // value.
    t.size = i == 0 ? 0 : std::numeric_limits<uint64_t>::max() / i;
    t.duration_secs = kDurations[i % std::size(kDurations)];
    // Set for odd records only, so both the number and the null form are written. Record 1 holds
    // the 32-bit maximum.
    if (i % 2) t.bitrate_kbps = std::numeric_limits<uint32_t>::max() / uint32_t(i);
    t.existing.title = kTexts[i];
    t.existing.comment = kTexts[(i + 3) % std::size(kTexts)];
    t.proposed.artist = kTexts[(i + 4) % std::size(kTexts)];
    t.proposed.key = "";
    if (i % 3) t.proposed_file_name = kTexts[(i + 5) % std::size(kTexts)];
    t.has_existing_artwork = i % 2;
    t.confidence = Confidence(i % 4);
    // The remainder walks through the seven statuses, as the one above walks through the four
    // confidences; both start again before the ninth record.
    t.status = TrackStatus(i % 7);
    t.sources = {kTexts[i], "tags"};
    if (i % 2) t.notes = {kTexts[(i + 6) % std::size(kTexts)], "", kTexts[i]};
    t.error = kTexts[(i + 7) % std::size(kTexts)];
    // True for records 1 and 5, which get 28 and 140. The second is above 127, so it would show up
    // as negative if the byte were treated as signed.
    if (i % 4 == 1) t.match_score = uint8_t(i * 28);
    t.match_basis = {kTexts[(i + 8) % std::size(kTexts)]};
    infos.push_back(std::move(t));
  }
  ojson all = ojson::array();
  for (const TrackInfo& t : infos) {
    // Compared one by one first, so a difference is reported with the id of its record before the
    // whole list is compared.
    EXPECT_EQ(track_info_json(t), json_text(tree(t))) << t.id;
    all.push_back(tree(t));
  }
  EXPECT_EQ(track_infos_json(infos), json_text(all));
  std::vector<Track> tracks(infos.size());
  for (size_t i = 0; i < infos.size(); ++i) tracks[i].info = infos[i];
  // The list written from whole tracks must equal the one written from their infos alone.
  EXPECT_EQ(tracks_json(tracks), track_infos_json(infos));
}

TEST(Records, ConfidenceFromTextIsExact) {
  // Matching is by exact word: another case or a leading space gives none, the same as empty or
  // unknown text.
  const std::pair<const char*, Confidence> cases[] = {
      {"low", Confidence::low},   {"medium", Confidence::medium}, {"high", Confidence::high},
      {"High", Confidence::none}, {" high", Confidence::none},    {"", Confidence::none},
      {"none", Confidence::none}};
  for (const auto& [text, want] : cases) EXPECT_EQ(confidence_from_text(text), want) << text;
  // The enumerators are ordered, so confidences can be compared with <.
  EXPECT_LT(Confidence::low, Confidence::medium);
}

TEST(Records, ReadTagData) {
  // An unknown key is skipped whatever its type, and null reads as absent, so only title differs
  // from the defaults.
  auto tags = read_tag_data(nlohmann::json::parse(R"({"title":"Song","extra":5,"artist":null})"));
  ASSERT_TRUE(tags.ok());
  TagData want;
  want.title = "Song";
  EXPECT_EQ(*tags, want);

  // A known key with a value of the wrong type fails the whole read, as does anything that is not
  // an object, an empty array included.
  for (const char* bad : {R"({"title":5})", R"({"bpm":true})", R"([])", R"("x")"}) {
    auto r = read_tag_data(nlohmann::json::parse(bad));
    EXPECT_FALSE(r.ok()) << bad;
  }
  EXPECT_NE(read_tag_data(nlohmann::json(7)).error().find("struct TagData"), std::string::npos);
}

TEST(Records, CloneIsIndependent) {
  Track t;
  t.info.notes = {"a"};
  t.artwork = Artwork{{1, 2, 3}, "image/png"};
  t.fingerprint_raw = std::vector<uint32_t>{7};
  t.recording_mbid = "rec";
  Track copy = clone_track(t);
  // The original is changed after the copy, in a list and in the artwork bytes. If the copy shared
  // either, the checks below would see "b" or 9.
  t.info.notes.push_back("b");
  t.artwork->data[0] = 9;
  EXPECT_EQ(copy.info.notes.size(), 1u);
  EXPECT_EQ(copy.artwork->data[0], 1);
  EXPECT_EQ(copy.recording_mbid, "rec");
  // The identification texts never reach the page.
  EXPECT_EQ(track_info_json(track_info_of(copy)).find("mbid"), std::string::npos);
}

}  // namespace
}  // namespace velmora

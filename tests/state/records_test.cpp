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
  tags.title = "";
  tags.key = "Am";
  EXPECT_EQ(
      json_text(write_tag_data(tags)),
      R"({"title":"","artist":null,"featured":null,"album":null,"album_artist":null,"genre":null,)"
      R"("year":null,"track_number":null,"composer":null,"comment":null,"bpm":null,"key":"Am"})");
}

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

TEST(Records, ConfidenceFromTextIsExact) {
  const std::pair<const char*, Confidence> cases[] = {
      {"low", Confidence::low},   {"medium", Confidence::medium}, {"high", Confidence::high},
      {"High", Confidence::none}, {" high", Confidence::none},    {"", Confidence::none},
      {"none", Confidence::none}};
  for (const auto& [text, want] : cases) EXPECT_EQ(confidence_from_text(text), want) << text;
  EXPECT_LT(Confidence::low, Confidence::medium);
}

TEST(Records, ReadTagData) {
  auto tags = read_tag_data(nlohmann::json::parse(R"({"title":"Song","extra":5,"artist":null})"));
  ASSERT_TRUE(tags.ok());
  TagData want;
  want.title = "Song";
  EXPECT_EQ(*tags, want);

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

/*
 * Checks how settings are read from JSON text or a parsed value and written in the indented file
 * form and the compact form. The reader tests pair an input with the settings or the piece of
 * error text it must give; the writer tests fix the exact output and read it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "state/settings.h"

namespace velmora {
namespace {

TEST(Settings, ReaderAcceptsTheseForms) {
  struct Case {
    const char* name;
    const char* text;
    void (*adjust)(Settings&);
  };
  const Case cases[] = {
      {"empty object gives defaults", "{}", [](Settings&) {}},
      {"whitespace around tokens", " \t\r\n{ \"theme\" : \"light\" }\n ",
       [](Settings& s) { s.theme = Theme::light; }},
      {"empty pattern stays empty", R"({"naming_pattern":""})",
       [](Settings& s) { s.naming_pattern = ""; }},
      {"empty output_dir is a text", R"({"output_dir":""})",
       [](Settings& s) { s.output_dir = ""; }},
      {"null output_dir is absent", R"({"output_dir":null})", [](Settings&) {}},
      {"enum as object", R"({"theme":{"light":null}})",
       [](Settings& s) { s.theme = Theme::light; }},
      {"unknown keys skipped", R"({"zzz":[1,{"a":[true,null]}],"id3_version":"v24","Theme":5})",
       [](Settings& s) { s.id3_version = Id3Version::v24; }},
      {"positional form", R"(["light","in_place"])",
       [](Settings& s) {
         s.theme = Theme::light;
         s.output_mode = OutputMode::in_place;
       }},
      {"escapes decoded", R"({"default_genre":"Pop\u00e9\n\ud83c\udfb5"})",
       [](Settings& s) { s.default_genre = "Pop\xC3\xA9\n\xF0\x9F\x8E\xB5"; }},
  };
  for (const auto& c : cases) {
    // Begins as the defaults, so a field the input does not mention must come out with its default
    // value.
    Settings want;
    c.adjust(want);
    auto got = read_settings_text(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, want) << c.name;
  }
}

TEST(Settings, ReaderRefusesThese) {
  // The second text is a fragment of the error, not the whole message. It pins the useful part:
  // the allowed words, the expected type, the repeated field or the line. A repeated key is
  // refused even when both values agree, and so is a byte order mark.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF"},
      {"\xEF\xBB\xBF{}", "line 1"},
      {R"({"theme":"Dark"})", "`dark`, `light`, `system`"},
      {R"({"scan_subfolders":1})", "boolean"},
      {R"({"scan_subfolders":"true"})", "boolean"},
      {R"({"naming_pattern":null})", "string"},
      {R"({"theme":"dark","theme":"dark"})", "duplicate field `theme`"},
      {R"({} x)", "trailing characters"},
      {R"(5)", "struct Settings"},
      {R"({"theme":{"light":1}})", "line 1"},
      {R"([1])", "line 1"},
      {R"({"a":1,})", "line 1"},
      {"{\n  \"use_acoustid\": nope\n}", "line 2"},
  };
  for (const auto& [text, needle] : cases) {
    auto got = read_settings_text(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_NE(got.error().find(needle), std::string::npos) << text << " -> " << got.error();
  }
  // Builds an array with one entry more than the 17 settings; a comma goes before each entry
  // except the first.
  std::string eighteen = "[";
  for (int i = 0; i < 18; ++i) eighteen += i ? ",\"dark\"" : "\"dark\"";
  EXPECT_FALSE(read_settings_text(eighteen + "]").ok());
}

TEST(Settings, FileFormOfDefaults) {
  const std::string text = write_settings_file(Settings{});
  // One line break after the opening brace and one after each of the 17 settings. The closing
  // brace ends the text without a break.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
  EXPECT_EQ(text.substr(0, 20), "{\n  \"theme\": \"dark\",");
  EXPECT_EQ(text.substr(text.size() - 28), "\n  \"online_consent\": false\n}");
  auto back = read_settings_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, Settings{});
}

TEST(Settings, CompactFormRoundTrips) {
  Settings s;
  // A backslash, quotes and a non-ASCII letter: the first two must be escaped, the letter written
  // as it is.
  s.output_dir = "C:\\Música \"nueva\"";
  // An empty folder text must not turn into null on the way back, since null means absent.
  s.backup_dir = "";
  s.theme = Theme::system;
  s.online_consent = true;
  const std::string text = write_settings_compact(s);
  EXPECT_EQ(
      write_settings_compact(Settings{}),
      R"({"theme":"dark","output_mode":"copy","output_dir":null,"naming_pattern":"{artist} - {title}",)"
      R"("scan_subfolders":true,"fetch_artwork":true,"id3_version":"v23","default_genre":"","title_case":true,)"
      R"("auto_select_high":true,"backup_originals":true,"backup_dir":null,"acoustid_key":"",)"
      R"("use_musicbrainz":true,"use_acoustid":true,"use_coverart":true,"online_consent":false})");
  EXPECT_NE(text.find(R"("output_dir":"C:\\Música \"nueva\"")"), std::string::npos);
  EXPECT_NE(text.find(R"("theme":"system")"), std::string::npos);
  auto back = read_settings_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
  // Reading from an already parsed value has to agree with reading from the text.
  auto from_value = read_settings_value(nlohmann::json::parse(text));
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(*from_value, s);
}

}  // namespace
}  // namespace velmora

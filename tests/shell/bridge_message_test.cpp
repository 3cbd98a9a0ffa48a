#include "shell/bridge_message.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BridgeMessage, ReadsTheThreeKinds) {
  int64_t id = -1;
  auto invoke = parse_bridge_message(
      R"({"id":7,"kind":"invoke","command":"scan_paths","args":{"paths":["/a"],"recursive":true}})",
      &id);
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(id, 7);
  EXPECT_EQ(invoke->kind, MessageKind::invoke);
  EXPECT_EQ(invoke->command, "scan_paths");
  EXPECT_EQ(invoke->args["paths"][0], "/a");

  auto dialog = parse_bridge_message(
      R"({"id":8,"kind":"dialog","options":{"directory":false,"multiple":true,"title":"Añadir",
          "filters":[{"name":"Audio","extensions":["mp3","flac"]}]}})",
      nullptr);
  ASSERT_TRUE(dialog) << dialog.error();
  EXPECT_TRUE(dialog->dialog.multiple);
  EXPECT_FALSE(dialog->dialog.directory);
  EXPECT_EQ(dialog->dialog.title, "Añadir");
  ASSERT_EQ(dialog->dialog.filters.size(), 1u);
  EXPECT_EQ(dialog->dialog.filters[0].extensions, (std::vector<std::string>{"mp3", "flac"}));

  auto url = parse_bridge_message(R"({"id":9,"kind":"openUrl","url":"https://x.org"})", nullptr);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->kind, MessageKind::open_url);
  EXPECT_EQ(url->url, "https://x.org");
}

TEST(BridgeMessage, ReadsTheShellsOwnQuestions) {
  auto notices = parse_bridge_message(R"({"id":10,"kind":"takeNotices"})", nullptr);
  ASSERT_TRUE(notices) << notices.error();
  EXPECT_EQ(notices->kind, MessageKind::take_notices);
  auto scheme = parse_bridge_message(R"({"id":11,"kind":"colorScheme"})", nullptr);
  ASSERT_TRUE(scheme) << scheme.error();
  EXPECT_EQ(scheme->kind, MessageKind::color_scheme);
}

TEST(BridgeMessage, ArgumentsArePassedAsGiven) {
  // The dispatcher's argument readers decide what a wrong argument object means.
  auto msg = parse_bridge_message(R"({"id":1,"command":"get_tracks","args":[1,2]})", nullptr);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->args, nlohmann::json::array({1, 2}));
  auto bare = parse_bridge_message(R"({"id":1,"command":"get_tracks"})", nullptr);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());
}

TEST(BridgeMessage, UnreadableMessagesKeepTheirIdWhenTheyHaveOne) {
  const struct {
    const char* text;
    int64_t id;
  } cases[] = {
      {"not json", -1},
      {"[1]", -1},
      {R"({"command":"get_tracks"})", -1},
      {R"({"id":"3","command":"get_tracks"})", -1},
      {R"({"id":3,"kind":"invoke"})", 3},
      {R"({"id":4,"kind":"invoke","command":5})", 4},
      {R"({"id":5,"kind":"explode"})", 5},
      {R"({"id":6,"kind":"dialog","options":{"multiple":"yes"}})", 6},
      {R"({"id":7,"kind":"dialog","options":{"filters":[{"name":"A"}]}})", 7},
      {R"({"id":8,"kind":"openUrl"})", 8},
  };
  for (const auto& c : cases) {
    int64_t id = -1;
    EXPECT_FALSE(parse_bridge_message(c.text, &id)) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

TEST(BridgeMessage, ScriptsCarryTextsAsStringLiterals) {
  EXPECT_EQ(
      resolve_script(3, true, R"({"a":"</script>"})"),
      R"(window.velmoraShell&&window.velmoraShell.__resolve(3,true,"{\"a\":\"</script>\"}"))");
  EXPECT_EQ(
      resolve_script(4, false, string_json("falló: \"x\"\n")),
      R"(window.velmoraShell&&window.velmoraShell.__resolve(4,false,"\"falló: \\\"x\\\"\\n\""))");
  EXPECT_EQ(event_script("scan-progress", R"({"found":1})"),
            R"(window.velmoraShell&&window.velmoraShell.__event("scan-progress","{\"found\":1}"))");
  EXPECT_EQ(drag_script("drop", {"/a b/c'.mp3"}),
            R"(window.velmoraShell&&window.velmoraShell.__drag("drop","[\"/a b/c'.mp3\"]"))");
  // Bytes that are not UTF-8 cannot break out of the literal.
  EXPECT_EQ(string_json("a\xff\"b"), "\"a\xEF\xBF\xBD\\\"b\"");
}

TEST(BridgeMessage, OnlyWebAddressesGoToTheBrowser) {
  for (const char* ok :
       {"http://example.org", "https://musicbrainz.org/recording/x?a=1", "HTTPS://X.ORG"}) {
    EXPECT_TRUE(is_web_url(ok)) << ok;
  }
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "velmora://app/",
                         "mailto:a@b.c", "https://", "not a url", ""}) {
    EXPECT_FALSE(is_web_url(no)) << no;
  }
}

}  // namespace
}  // namespace velmora

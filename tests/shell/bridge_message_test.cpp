/*
 * Checks both directions of the bridge between the page and the shell. Incoming JSON goes through
 * parse_bridge_message, which returns a typed message or an error and separately reports the id,
 * so that even a message it refuses can be answered. Outgoing replies and events are built as
 * script text in which each payload is a quoted string literal. The last test covers is_web_url,
 * which decides whether an address may be opened in the browser.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BridgeMessage, ReadsTheThreeKinds) {
  // The parser writes the id here apart from its result; -1 stands for no id read. A caller with
  // no use for it passes nullptr, as the dialog case does.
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
  // These kinds are complete with just an id and a kind.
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
  // The id counts only when it is a number: "3" in quotes leaves -1. In the later rows the id is
  // valid and something else is wrong, so the message fails but its id is still reported.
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
    // Set anew for each row, so an id left over from the row before cannot satisfy the check.
    int64_t id = -1;
    EXPECT_FALSE(parse_bridge_message(c.text, &id)) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

// Builds inner wrapped in the given number of arrays: nested(2) is "[[0]]".
std::string nested(size_t levels, std::string_view inner = "0") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Every message the page can send is answered once, by its id; only a message without
// one cannot be.
TEST(BridgeMessage, HostileMessagesAreAnsweredByTheirId) {
  // 8 MiB of text: length alone is no reason to refuse a message, unlike depth.
  const std::string huge(size_t{8} << 20, 'x');
  // The bound is 64 levels, and the message object and "args" use two of them: nested(62) makes
  // exactly 64 and passes, nested(63) makes 65 and fails. A lone surrogate escape is replaced by
  // U+FFFD, the bytes EF BF BD, while a proper pair is kept. Some expected strings are split in
  // two because a following "b" or "A" would otherwise be read as part of the hex escape.
  const struct {
    const char* what;
    std::string text;
    int64_t id;       // -1: none could be read
    bool read;        // reaches its command
    std::string arg;  // args["a"] as JSON text, when read
  } cases[] = {
      {"nested a million levels, the id first",
       R"({"id":1,"command":"get_tracks","args":{"a":)" + nested(1'000'000) + "}}", 1, false, ""},
      {"nested a million levels, the id last",
       R"({"command":"get_tracks","args":{"a":)" + nested(1'000'000) + R"(},"id":2})", 2, false,
       ""},
      {"a million open brackets", R"({"id":3,"command":"x","args":)" + std::string(1'000'000, '['),
       3, false, ""},
      {"one level past the bound", R"({"id":4,"command":"x","args":{"a":)" + nested(63) + "}}", 4,
       false, ""},
      {"at the bound", R"({"id":5,"command":"x","args":{"a":)" + nested(62) + "}}", 5, true,
       nested(62)},
      {"a lone high surrogate in a value", R"({"id":6,"command":"x","args":{"a":"a\ud800b"}})", 6,
       true,
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a lone low surrogate in a key", R"({"id":7,"command":"x","args":{"a":{"\uDC00":1}}})", 7,
       true, "{\"\xEF\xBF\xBD\":1}"},
      {"a high surrogate before another escape",
       R"({"id":8,"command":"x","args":{"a":"\ud800\u0041\ud800"}})", 8, true,
       "\"\xEF\xBF\xBD"
       "A\xEF\xBF\xBD\""},
      {"a lone surrogate before a pair, which is kept",
       R"({"id":9,"command":"x","args":{"a":"\ud83c\ud83c\udfb5"}})", 9, true,
       "\"\xEF\xBF\xBD\xF0\x9F\x8E\xB5\""},
      {"an escaped backslash before u is no escape",
       R"({"id":10,"command":"x","args":{"a":"\\ud800"}})", 10, true, R"("\\ud800")"},
      {"a lone surrogate ends the message", R"({"id":11,"command":"x","args":{"a":"\ud800)", 11,
       false, ""},
      {"a fault after the id", R"({"id":12,"command":"x","args":{"a":tru}})", 12, false, ""},
      {"no id", R"({"command":"get_tracks","args":{"a":"\ud800"}})", -1, false, ""},
      {"a huge string", R"({"id":13,"command":"x","args":{"a":")" + huge + "\"}}", 13, true,
       "\"" + huge + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t id = -1;
    auto message = parse_bridge_message(c.text, &id);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(bool(message), c.read) << (message ? "" : message.error());
    if (c.read && message) {
      EXPECT_EQ(message->id, c.id);
      // dump() throws on text that is not valid UTF-8, so this also shows that the replaced
      // surrogates left a valid string.
      EXPECT_EQ(message->args["a"].dump(), c.arg);
    }
  }
  // This message lacks a command as well, yet the error names the depth, so nesting is reported
  // first.
  EXPECT_EQ(parse_bridge_message(R"({"id":1,"args":{"a":)" + nested(63) + "}}", nullptr).error(),
            "El mensaje de la página anida más de 64 niveles.");
}

TEST(BridgeMessage, ScriptsCarryTextsAsStringLiterals) {
  // The payload is JSON text placed in a string literal, so its quotes are escaped once more and
  // the page receives a string, not an object. The leading "window.velmoraShell&&" makes the
  // script do nothing while that object does not exist.
  EXPECT_EQ(
      resolve_script(3, true, R"({"a":"</script>"})"),
      R"(window.velmoraShell&&window.velmoraShell.__resolve(3,true,"{\"a\":\"</script>\"}"))");
  // Encoded twice: string_json turns the text into a JSON string, and the script then quotes that
  // string again, so one quote in the text ends up as three backslashes and a quote.
  EXPECT_EQ(
      resolve_script(4, false, string_json("falló: \"x\"\n")),
      R"(window.velmoraShell&&window.velmoraShell.__resolve(4,false,"\"falló: \\\"x\\\"\\n\""))");
  EXPECT_EQ(event_script("scan-progress", R"({"found":1})"),
            R"(window.velmoraShell&&window.velmoraShell.__event("scan-progress","{\"found\":1}"))");
  // The paths travel as one JSON array in a single literal; the apostrophe needs no escape between
  // double quotes.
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
  // Percent escapes are plain characters in the address, so an encoded space or line break is
  // accepted where a raw one is not.
  EXPECT_TRUE(is_web_url("https://x.org/a%20b%0A?q=c+d"));
  // Control characters and white space of any kind, wherever they stand.
  using namespace std::string_literals;
  for (const std::string& no :
       {"https://127.0.0.1:1/\nfile:///etc/passwd"s, "https://x.org/a b"s, "https://x.org/\t"s,
        "https://x.org/a\rb"s, "https://x.org/\x7f"s, " https://x.org/"s, "https://x.org/ "s,
        "https://x.org/\x01"s, "https://x.org/a\0b"s, "https://x.org/\xC2\x85"s,
        "https://x.org/\xC2\xA0"s, "https://x.org/\xE2\x80\xA8"s, "https://x.org/\xE3\x80\x80"s,
        "https://x.org/\xFF"s}) {
    EXPECT_FALSE(is_web_url(no)) << no;
  }
}

}  // namespace
}  // namespace velmora

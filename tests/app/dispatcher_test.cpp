/*
 * Checks how a command name and its JSON arguments become one reply: which names exist, which
 * thread answers, and what text a refusal or failure carries. Most tests go through Harness::call,
 * whose answer holds the reply, its thread and whether it came before the call returned. The last
 * test calls dispatch_command on an App built without a harness.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/dispatcher.h"
#include "harness.h"

namespace velmora {
namespace {

using nlohmann::json;
using test::Harness;

// 14 inline names plus the 10 listed make 24. Only the task group is compared by name: moving a
// command between the groups fails, while renaming an inline one passes.
TEST(Dispatcher, TableHoldsTheTwentyFourCommands) {
  std::set<std::string_view> inline_names, task_names;
  for (const auto& e : command_table())
    (e.runs == Runs::inline_ ? inline_names : task_names).insert(e.name);
  EXPECT_EQ(inline_names.size(), 14u);
  EXPECT_EQ(task_names, (std::set<std::string_view>{
                            "scan_paths", "set_artwork_from_file", "get_artwork", "get_library",
                            "analyze_tracks", "search_candidates", "apply_candidate",
                            "service_status", "process_tracks", "undo_entry"}));
}

// Other letter case, a trailing space and the empty name are all unknown, so names are neither
// trimmed nor folded.
TEST(Dispatcher, NamesMatchExactly) {
  Harness h;
  for (const char* name : {"Get_Tracks", "get_tracks ", "GET_SETTINGS", ""}) {
    auto a = h.call(name);
    EXPECT_FALSE(a.handled) << name;
    EXPECT_EQ(a.reply.text, command_not_found_text(name));
  }
}

TEST(Dispatcher, ArgumentsAreRefusedNamingKeyAndCommand) {
  Harness h;
  h.add_track(test::sample_track("x", "/m/x.mp3"));
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  // The rows cover missing, null, wrongly typed and out-of-range arguments. 9223372036854775808 is
  // one above the largest signed 64-bit value. A bad list element or nested field is blamed on its
  // top-level key: a numeric title is reported as proposed.
  const Case cases[] = {
      {"update_track", {{"id", "x"}}, "proposed"},
      {"update_track", {{"id", 5}, {"proposed", json::object()}}, "id"},
      {"update_track", {{"id", "x"}, {"proposed", {{"title", 5}}}}, "proposed"},
      {"get_artwork", {{"id", "x"}}, "thumb"},
      {"get_artwork", {{"id", "x"}, {"thumb", nullptr}}, "thumb"},
      {"remove_tracks", {{"ids", {"x", 1}}}, "ids"},
      {"remove_tracks", {{"ids", "a"}}, "ids"},
      {"undo_entry", {{"entryId", 1.5}}, "entryId"},
      {"undo_entry", {{"entryId", "12"}}, "entryId"},
      {"undo_entry", {{"entryId", 9223372036854775808ull}}, "entryId"},
      {"save_settings", {{"settings", {{"theme", "Dark"}}}}, "settings"},
      {"process_tracks", {{"ids", json::array()}}, "allowOverwrite"},
      {"scan_paths", json("raw bytes"), "paths"},
  };
  for (const auto& c : cases) {
    auto a = h.call(c.command, c.args);
    EXPECT_FALSE(a.reply.ok) << c.command;
    const std::string prefix =
        "argumento `" + std::string(c.key) + "` no válido en la orden `" + c.command + "`: ";
    // rfind from position 0 can match only at the very beginning, so this is a starts-with test.
    // The size check then asks for a cause after the prefix.
    EXPECT_EQ(a.reply.text.rfind(prefix, 0), 0u) << a.reply.text;
    EXPECT_GT(a.reply.text.size(), prefix.size());
  }
  // Nothing ran: the session is as it was.
  const auto tracks = h.call("get_tracks").json();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]["proposed"]["title"], nullptr);
}

TEST(Dispatcher, InlineCommandsAnswerOnTheCallingThreadBeforeReturning) {
  Harness h;
  auto a = h.call("preview_name", {{"pattern", "{title}"}, {"extra", 1}});
  EXPECT_TRUE(a.before_return);
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST(Dispatcher, TaskCommandsAnswerLaterFromAnotherThread) {
  Harness h;
  // The lowest signed 64-bit value, written as a subtraction because its digits without the sign
  // don't fit a long long.
  auto a = h.call("undo_entry", {{"entryId", -9223372036854775807ll - 1}});
  EXPECT_NE(a.thread, std::this_thread::get_id());
  // A refusal for a missing argument must also come from another thread, not from the caller's.
  auto refused = h.call("scan_paths", {{"paths", json::array()}});
  EXPECT_NE(refused.thread, std::this_thread::get_id());
  EXPECT_NE(refused.reply.text.find("`recursive`"), std::string::npos);
  // A thumbnail decodes a whole picture: never on the window's thread.
  h.add_track(test::sample_track("x", "/m/x.mp3"));
  for (bool thumb : {true, false}) {
    auto artwork = h.call("get_artwork", {{"id", "x"}, {"thumb", thumb}});
    EXPECT_NE(artwork.thread, std::this_thread::get_id());
    EXPECT_EQ(artwork.reply.text, "null");
  }
}

template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(Dispatcher, TaskMeetingAPoisonedLockAnswersTheFailedTaskText) {
  struct Case {
    const char* command;
    json args;
    void (*poison)(AppState&);
  };
  const Case cases[] = {
      {"get_library", json::object(), [](AppState& s) { poison(s.task_db); }},
      {"get_artwork", {{"id", "x"}, {"thumb", true}}, [](AppState& s) { poison(s.tracks); }},
      {"get_artwork", {{"id", "x"}, {"thumb", false}}, [](AppState& s) { poison(s.tracks); }},
  };
  for (const auto& c : cases) {
    // A fresh harness for each case keeps one poisoned lock from affecting the next.
    Harness h;
    h.add_track(test::sample_track("x", "/m/x.mp3"));
    c.poison(h.state());
    // The second call shows that the poison stays: answering the first failure doesn't clear it.
    for (int i = 0; i < 2; ++i) {
      auto a = h.call(c.command, c.args);
      EXPECT_FALSE(a.reply.ok) << c.command;
      EXPECT_TRUE(
          std::regex_match(a.reply.text, std::regex(R"(task \d+ panicked with message ".+")")))
          << c.command << ": " << a.reply.text;
    }
  }
}

// The dispatch returns true because the name is known, though the reply is a failure. got is read
// straight afterwards, which works because get_settings is an inline command and answers before
// the return.
TEST(Dispatcher, MissingStateIsAnsweredNotFatal) {
  App app(Shell{});
  std::optional<Reply> got;
  ASSERT_TRUE(
      dispatch_command(app, Request{"get_settings", json::object(), [&](Reply r) { got = r; }}));
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->text, state_not_managed_text("get_settings"));
}

}  // namespace
}  // namespace velmora

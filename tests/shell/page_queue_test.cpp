/*
 * Checks a queue that gathers named events and scripts for a page and hands them over in batches.
 * The tests fill a PageQueue through queue_event and queue_script and drain it with take_scripts.
 * Where the content matters, as_page_sees undoes the wrapping and gives one line per event or
 * script, so the expected lists do not depend on how events were grouped. Covered are which states
 * replace earlier ones, the order kept around scripts, the size limit and senders on several
 * threads.
 */
#include "shell/page_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using nlohmann::json;

// An event script is this text, then one string literal, then a closing parenthesis. The && makes
// the call a no-op in a page where window.velmoraShell is not defined.
constexpr std::string_view kEventsCall = "window.velmoraShell&&window.velmoraShell.__events(";

// What the page receives, one line per event ("name payload") or other script ("run <script>").
std::vector<std::string> as_page_sees(const std::vector<Outgoing>& scripts) {
  std::vector<std::string> seen;
  for (const Outgoing& out : scripts) {
    if (!out.events) {
      seen.push_back("run " + out.script);
      continue;
    }
    EXPECT_EQ(out.script.substr(0, kEventsCall.size()), kEventsCall);
    // Drops the prefix and the final ")", which leaves the quoted argument alone.
    const std::string literal =
        out.script.substr(kEventsCall.size(), out.script.size() - kEventsCall.size() - 1);
    // Two parses are needed: the first turns the literal into the text it holds, the second reads
    // that text as an array of [name, payload] pairs. dump() writes no spaces and sorts object
    // keys, so expected payloads must be compact with their keys in alphabetical order.
    for (const json& pair : json::parse(json::parse(literal).get<std::string>())) {
      seen.push_back(pair[0].get<std::string>() + " " + pair[1].dump());
    }
  }
  return seen;
}

struct Sent {
  std::string name;  // "" for a script
  std::string text;  // the payload, or the script
};

struct Case {
  const char* shows;
  std::vector<Sent> sent;
  std::vector<std::string> seen;
};

// In the first case "a" takes place 0, the progress place 1 and "b" place 2. The later "a" and
// progress overwrite places 0 and 1, so three lines come out of five sends, with "b" still last.
const Case kCases[] = {
    {"a track's later state replaces its earlier one, and the latest progress the earlier",
     {{"track-updated", R"({"id":"a","status":"analyzing"})"},
      {"analyze-progress", R"({"done":0})"},
      {"track-updated", R"({"id":"b","status":"analyzing"})"},
      {"track-updated", R"({"id":"a","status":"ready"})"},
      {"analyze-progress", R"({"done":1})"}},
     {R"(track-updated {"id":"a","status":"ready"})", R"(analyze-progress {"done":1})",
      R"(track-updated {"id":"b","status":"analyzing"})"}},
    {"an event of another kind keeps every earlier state before it and its place",
     {{"track-updated", R"({"id":"a","status":"analyzing"})"},
      {"analyze-done", "null"},
      {"track-updated", R"({"id":"a","status":"ready"})"}},
     {R"(track-updated {"id":"a","status":"analyzing"})", "analyze-done null",
      R"(track-updated {"id":"a","status":"ready"})"}},
    {"an answer comes after the events sent before it and before the later ones",
     {{"track-updated", R"({"id":"a","n":1})"},
      {"", "answer(1)"},
      {"track-updated", R"({"id":"a","n":2})"}},
     {R"(track-updated {"id":"a","n":1})", "run answer(1)", R"(track-updated {"id":"a","n":2})"}},
    {"a payload that is not JSON arrives as its text, as a lone event's did",
     {{"scan-progress", "not json"}, {"track-updated", "{\"id\":"}},
     {R"(scan-progress "not json")", R"(track-updated "{\"id\":")"}},
    {"a track update without a text id keeps its place",
     {{"track-updated", R"({"id":7})"}, {"track-updated", R"({"id":7,"x":1})"}},
     {R"(track-updated {"id":7})", R"(track-updated {"id":7,"x":1})"}},
};

TEST(PageQueue, DeliversWhatThePageWouldHaveSeenLast) {
  for (const Case& c : kCases) {
    PageQueue queue;
    for (const Sent& s : c.sent) {
      if (s.name.empty())
        queue_script(queue, s.text, std::nullopt);
      else
        queue_event(queue, s.name, s.text);
    }
    EXPECT_TRUE(has_waiting(queue)) << c.shows;
    EXPECT_EQ(as_page_sees(take_scripts(queue)), c.seen) << c.shows;
    // Taking must empty the queue: nothing is waiting afterwards, and a second take gives no
    // scripts.
    EXPECT_FALSE(has_waiting(queue)) << c.shows;
    EXPECT_TRUE(take_scripts(queue).empty()) << c.shows;
  }
}

TEST(PageQueue, AnAnswerKeepsItsPage) {
  PageQueue queue;
  queue_script(queue, "answer", 4u);
  const auto scripts = take_scripts(queue);
  ASSERT_EQ(scripts.size(), 1u);
  // The generation given with a script has to come back unchanged beside it.
  EXPECT_EQ(scripts[0].generation, std::optional<uint64_t>(4u));
  EXPECT_FALSE(scripts[0].events);
}

TEST(PageQueue, ALongRunOfEventsIsSplitIntoScriptsOfBoundedSize) {
  PageQueue queue;
  std::vector<std::string> sent;
  for (int i = 0; i < 300; ++i) {
    // Each id is different, so no update replaces another and the 300 events must all come out. A
    // payload has at least 110 bytes, over 33,000 in total, which is about eight times the 4096
    // limit used below.
    const std::string payload =
        json{{"id", "t" + std::to_string(i)}, {"pad", std::string(90, 'x')}}.dump();
    queue_event(queue, "track-updated", payload);
    sent.push_back("track-updated " + payload);
  }
  queue_event(queue, "analyze-done", "null");
  sent.push_back("analyze-done null");
  const auto scripts = take_scripts(queue, 4096);
  EXPECT_GT(scripts.size(), 5u);
  // The limit is not exact for the finished script: quoting the array as a literal adds
  // backslashes, and the call text comes on top. The bound allows double the limit plus 200 bytes.
  for (const Outgoing& out : scripts) EXPECT_LT(out.script.size(), 2 * 4096 + 200u);
  EXPECT_EQ(as_page_sees(scripts), sent);
}

// Events sent from several threads at once all arrive, each track's in its last state.
TEST(PageQueue, SendersOnManyThreadsLoseNothing) {
  PageQueue queue;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable changes while the thread runs. It also
    // prefixes the ids, so a track's three steps come from one thread, in order.
    senders.emplace_back([&queue, t] {
      for (int i = 0; i < 500; ++i) {
        for (int step = 0; step < 3; ++step) {
          const json payload = {{"id", std::to_string(t) + "-" + std::to_string(i)},
                                {"step", step}};
          queue_event(queue, "track-updated", payload.dump());
        }
      }
    });
  }
  // Not locked: only the taker thread writes it while it runs, and the main thread touches it
  // after the join.
  std::map<std::string, int> last_step;  // each track's state as the page holds it
  auto take = [&] {
    for (const std::string& line : as_page_sees(take_scripts(queue))) {
      const json payload = json::parse(line.substr(line.find(' ') + 1));
      last_step[payload["id"].get<std::string>()] = payload["step"].get<int>();
    }
  };
  std::atomic<bool> sending{true};
  std::thread taker([&] {
    while (sending) take();
  });
  for (auto& s : senders) s.join();
  sending = false;
  taker.join();
  // Collects what was queued after the taker's last round. Without it the final steps could still
  // be waiting in the queue.
  take();
  ASSERT_EQ(last_step.size(), 2000u);
  // Step 2 is the last one sent for a track. A lower value would mean a lost update or one
  // delivered out of order.
  for (const auto& [id, step] : last_step) EXPECT_EQ(step, 2) << id;
}

}  // namespace
}  // namespace velmora

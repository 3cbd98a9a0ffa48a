/*
 * Checks the payload text of emitted events, as recorded by the test harness, and that a shell
 * that throws does not disturb the sender. With lock checks built in, it also checks that emitting
 * under a state lock ends the process.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "state/events.h"

namespace velmora {
namespace {

TEST(Events, PayloadForms) {
  test::Harness h;
  // The values fill the fields by position: done 4, total 5, an empty current, then ok 2.
  emit_progress(h.app(), "process-done", JobProgress{4, 5, "", 2, 1, 1});
  TrackInfo info;
  info.id = "t1";
  emit_track_updated(h.app(), info);
  emit_event(h.app(), "analyze-done", "null");
  const auto events = h.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "process-done");
  EXPECT_EQ(events[0].payload, R"({"done":4,"total":5,"current":"","ok":2,"failed":1,"skipped":1})");
  EXPECT_EQ(events[1].name, "track-updated");
  EXPECT_EQ(nlohmann::json::parse(events[1].payload)["id"], "t1");
  EXPECT_EQ(events[2].payload, "null");
}

TEST(Events, FailingShellIsIgnored) {
  Shell shell;
  // The exception must be swallowed by the emitting side, not reach the job reporting progress.
  shell.emit = [](const std::string&, const std::string&) {
    throw std::runtime_error("page gone");
  };
  App app(std::move(shell));
  EXPECT_NO_THROW(emit_progress(app, "analyze-progress", JobProgress{}));
}

#ifdef VELMORA_LOCK_CHECKS
TEST(EventsDeathTest, EmittingWhileHoldingAStateLockStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::Harness h;
  EXPECT_DEATH(
      {
        auto tracks = h.state().tracks.lock();
        emit_progress(h.app(), "analyze-progress", JobProgress{});
      },
      "lock rule broken");
  // Holding two state locks at once breaks the same rule, even without emitting.
  EXPECT_DEATH(
      {
        auto tracks = h.state().tracks.lock();
        auto settings = h.state().settings.lock();
      },
      "lock rule broken");
}
#endif

}  // namespace
}  // namespace velmora

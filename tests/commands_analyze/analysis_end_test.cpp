// However an analysis ends, the page hears "analyze-done" and the busy flag is free.

#include <gtest/gtest.h>

#include <stdexcept>

#include "commands_analyze/analyze_tracks.h"
#include "harness.h"

namespace velmora {
namespace {

using test::Harness;
using test::sample_track;

// A holder that failed under the tracks lock leaves it poisoned: every later step
// that needs the session fails.
void poison_tracks(Harness& h) {
  try {
    auto tracks = h.state().tracks.lock();
    throw std::runtime_error("fallo de prueba");
  } catch (const std::runtime_error&) {
  }
}

TEST(AnalysisEnd, LastStepsThatFailStillEndTheJob) {
  Harness h;
  h.add_track(sample_track("t1", (h.root() / "a.mp3").string()));
  poison_tracks(h);
  h.state().busy = true;
  EXPECT_NO_THROW(run_analysis_job(h.app(), {"t1"}));
  EXPECT_EQ(h.events_named("analyze-done").size(), 1u);
  EXPECT_FALSE(h.state().busy);
}

TEST(AnalysisEnd, ACommandThatCannotStartFreesTheBusyFlag) {
  Harness h;
  poison_tracks(h);
  auto answer = h.call("analyze_tracks", {{"ids", {"t1"}}});
  EXPECT_FALSE(answer.reply.ok);
  EXPECT_FALSE(h.state().busy);
}

}  // namespace
}  // namespace velmora

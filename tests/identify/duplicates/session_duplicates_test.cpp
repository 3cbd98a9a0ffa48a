/*
 * Checks duplicate grouping on a live session, where the work is split so that the slow comparison
 * needs no lock: take a snapshot, compute marks from its inputs, then write them if the session's
 * generation is still the one in the snapshot. The harness runs real commands between those steps
 * to see which of them make the marks stale. The last test runs the whole sequence through
 * regroup_duplicates.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "identify/duplicates/session_duplicates.h"

namespace velmora {
namespace {

using nlohmann::json;
using test::Harness;

// The seed parameter doubles as the running state, so equal seeds give equal prints of 100 items.
Track with_print(const std::string& id, const std::string& file, uint32_t seed) {
  Track t = test::sample_track(id, "/music/" + file);
  std::vector<uint32_t> print(100);
  for (auto& x : print) x = seed = seed * 1664525u + 1013904223u;
  t.fingerprint_raw = print;
  return t;
}

// Starts by emptying the session, so a case is not affected by what the command of the case before
// it removed or added.
void fill(Harness& h) {
  h.state().tracks.lock()->clear();
  h.add_track(with_print("a", "uno.mp3", 1));
  h.add_track(with_print("b", "dos.mp3", 1));  // the same audio as a
  h.add_track(with_print("c", "tres.mp3", 2));
}

// Marks computed outside the lock are written only onto the session they came from:
// each command that changes what the rules read moves the generation, and the marks
// are then refused; commands that only read leave it.
TEST(SessionDuplicates, MarksFromAnOlderSessionAreNotWritten) {
  Harness h;
  const auto file = h.root() / "nuevo.mp3";
  // The unnamed stream is closed at the end of this statement, so the file is complete on disk
  // before scan_paths looks for it.
  std::ofstream(file) << "not really audio";
  struct Case {
    const char* command;
    json args;
    bool moves;
  };
  // The first two commands touch c, which is in no group, so the marks themselves would come out
  // the same. They are refused all the same, because the generation is compared and not the
  // result.
  const Case cases[] = {
      {"update_track", {{"id", "c"}, {"proposed", {{"title", "Otra"}}}}, true},
      {"remove_tracks", {{"ids", {"c"}}}, true},
      {"clear_session", json::object(), true},
      {"scan_paths", {{"paths", {file.string()}}, {"recursive", false}}, true},
      {"get_tracks", json::object(), false},
      {"confirm_tracks", {{"ids", {"a"}}}, false},
      {"get_artwork", {{"id", "a"}, {"thumb", true}}, false},
  };
  for (const Case& c : cases) {
    fill(h);
    // The snapshot must come after fill, whose own changes would otherwise make it stale, and
    // before the command under test.
    DuplicateSnapshot snapshot = take_duplicate_snapshot(h.state());
    const DuplicateMarks marks = duplicate_marks(snapshot.inputs);
    ASSERT_EQ(marks.groups[0], "dup-a");
    ASSERT_TRUE(h.call(c.command, c.args).reply.ok) << c.command;
    const auto written = write_marks_if_current(h.state(), snapshot.generation, marks);
    // No value means the write was refused; that differs from an empty list, which would mean
    // nothing changed.
    EXPECT_EQ(written.has_value(), !c.moves) << c.command;
    if (written) {
      ASSERT_EQ(written->size(), 2u);
      EXPECT_EQ((*written)[1].duplicate_reason, "Mismo audio con otro nombre");
    }
  }
}

TEST(SessionDuplicates, RegroupingWritesTheMarksAndAnswersTheChangedTracks) {
  Harness h;
  fill(h);
  const auto changed = regroup_duplicates(h.state());
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].id, "a");
  EXPECT_EQ(changed[1].id, "b");
  EXPECT_EQ(find_track(h.state(), "b")->info.duplicate_group, "dup-a");
  EXPECT_TRUE(regroup_duplicates(h.state()).empty());
}

}  // namespace
}  // namespace velmora

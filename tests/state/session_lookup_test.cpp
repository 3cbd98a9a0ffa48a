#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"

namespace velmora {
namespace {

std::vector<Track> session_of(const std::vector<std::string>& ids) {
  std::vector<Track> tracks(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) tracks[i].info.id = ids[i];
  return tracks;
}

// Whatever the order of the lookups, and after the session shrinks below the track
// found last, each id finds its own track and a missing one finds none.
TEST(FindInSession, FindsEachTrackWhereverTheLastSearchStopped) {
  auto tracks = session_of({"a", "b", "c", "d", "e"});
  for (const char* id : {"a", "b", "e", "a", "d", "c", "c", "e", "b"}) {
    Track* t = find_in_session(tracks, id);
    ASSERT_NE(t, nullptr) << id;
    EXPECT_EQ(t->info.id, id);
  }
  EXPECT_EQ(find_in_session(tracks, "x"), nullptr);
  ASSERT_NE(find_in_session(tracks, "e"), nullptr);
  tracks.erase(tracks.begin() + 2, tracks.end());
  EXPECT_EQ(find_in_session(tracks, "e"), nullptr);
  ASSERT_NE(find_in_session(tracks, "b"), nullptr);
  EXPECT_EQ(find_in_session(tracks, "b")->info.id, "b");
  EXPECT_EQ(find_in_session(tracks, "a")->info.id, "a");
  tracks.clear();
  EXPECT_EQ(find_in_session(tracks, "a"), nullptr);
}

}  // namespace
}  // namespace velmora

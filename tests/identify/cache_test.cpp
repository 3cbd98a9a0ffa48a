/*
 * Checks the cache of web answers and analyses: how keys are built, when an entry counts as fresh,
 * and which entries a purge removes. The functions ending in _at take the time as an argument,
 * which lets boundaries be tested to the second, while the others use the current time. Most
 * damage is expected to look like a miss: a dropped table, a time of the wrong type or a poisoned
 * lock gives an empty result and no exception. The later purge tests go through the whole program,
 * at start-up and at the end of an analysis job.
 */
#include "identify/cache.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "state/runtime.h"

namespace velmora {
namespace {

// dir is declared before db, so it is destroyed after it: the database object goes first, while
// its directory still exists.
struct CacheDb {
  test::TempDir dir;
  Guarded<Database> db;
  CacheDb() { *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value()); }
};

TEST(CacheKey, DigestOfZeroTerminatedParts) {
  // The digest is pinned because stored entries are found by it; any change in how keys are made
  // would orphan them. The terminator after each part keeps "abc", "def" apart from "abcdef".
  EXPECT_EQ(cache_key("fp", {"abc"}), "fp:dc1114cd074914bd872cc1f9a23ec910");
  EXPECT_NE(cache_key("fp", {"abc", "def"}), cache_key("fp", {"abcdef"}));
  EXPECT_NE(cache_key("aid", {"abc"}), cache_key("fp", {"abc"}));
}

TEST(Cache, FreshnessAtTheBoundaries) {
  CacheDb c;
  const int64_t t0 = 1'700'000'000;
  cache_put_at(c.db, "k", "v", t0);
  struct Case {
    const char* what;
    int64_t now;
    int64_t max_age;
    bool fresh;
  };
  // An entry is fresh while now minus its time is at most max_age: an age of 2,592,000 against
  // that same limit passes and 2,592,001 fails. A time in the future gives a negative age, here
  // -100, which passes even a limit of 0.
  const Case cases[] = {
      {"exactly 30 days old", t0 + 2'592'000, 2'592'000, true},
      {"one second older", t0 + 2'592'001, 2'592'000, false},
      {"age 0, same second", t0, 0, true},
      {"age 0, a second later", t0 + 1, 0, false},
      {"written in the future", t0 - 100, 0, true},
      {"forever, whatever the clock", std::numeric_limits<int64_t>::min(), kCacheForever, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(cache_get_at(c.db, "k", k.max_age, k.now).has_value(), k.fresh) << k.what;
  }
  // now - fetched_at overflows: the age saturates instead of wrapping to negative.
  cache_put_at(c.db, "early", "v", -100);
  // The saturated age has to exceed even a limit one below kCacheForever; a wrapped, negative age
  // would pass as fresh.
  EXPECT_FALSE(cache_get_at(c.db, "early", kCacheForever - 1, std::numeric_limits<int64_t>::max()));
  // A stale read leaves the entry in place.
  EXPECT_EQ(cache_get_at(c.db, "k", 0, t0), "v");
  EXPECT_EQ(cache_get(c.db, "missing", kCacheForever), std::nullopt);
}

TEST(Cache, PutReplacesValueAndTime) {
  CacheDb c;
  cache_put_at(c.db, "k", "old", 100);
  cache_put_at(c.db, "k", "new", 200);
  // A limit of 0 at time 200 also proves that the time was replaced: had it stayed at 100, the age
  // would be 100 and the read a miss.
  EXPECT_EQ(cache_get_at(c.db, "k", 0, 200), "new");
  cache_put(c.db, "k", "now");
  EXPECT_EQ(cache_get(c.db, "k", 5), "now");
}

TEST(Cache, DroppedTableIsRecreated) {
  CacheDb c;
  cache_put(c.db, "k", "v");
  // The guard is a temporary, so the lock is held until exec_sql returns and is free again before
  // the next cache call needs it.
  ASSERT_TRUE(exec_sql(c.db.lock()->get(), "DROP TABLE api_cache").ok());
  EXPECT_EQ(cache_get(c.db, "k", kCacheForever), std::nullopt);
  cache_put(c.db, "k", "again");
  EXPECT_EQ(cache_get(c.db, "k", kCacheForever), "again");
}

TEST(Cache, ValueOfAnotherTypeIsAMiss) {
  CacheDb c;
  cache_put(c.db, "k", "v");
  ASSERT_TRUE(exec_sql(c.db.lock()->get(), "UPDATE api_cache SET fetched_at = 'soon'").ok());
  EXPECT_EQ(cache_get(c.db, "k", kCacheForever), std::nullopt);
}

TEST(CachePurge, RemovesOnlyWebAnswersPastTheirAge) {
  CacheDb c;
  const int64_t now = 1'700'000'000;
  const int64_t month = 2'592'000;
  struct Case {
    const char* what;
    std::string key;
    int64_t fetched_at;
    bool kept;
  };
  // The purge keeps an entry exactly 2,592,000 seconds old and drops one a second older. The last
  // two keys guard the prefix match: ';' is the character right after ':', so "aid;0123" lies just
  // beyond the keys starting with "aid:", and "aidx:0123" sorts later still.
  const Case cases[] = {
      {"a lookup one second past its age", cache_key("aid", {"fp", "10"}), now - month - 1, false},
      {"a lookup exactly at its age", cache_key("aid", {"fp", "11"}), now - month, true},
      {"a search past its age", cache_key("mb:search", {"q", "8"}), now - 40 * 86400, false},
      {"a recording past its age", "mb:rec:8f3471b5-7e6a", now - 400 * 86400, false},
      {"a fresh recording", "mb:rec:fresh", now - 86400, true},
      {"an analysis never expires", cache_key("fp", {"/music/a.flac"}), 0, true},
      {"an entry stamped in the future", cache_key("aid", {"fp", "12"}), now + 86400, true},
      {"a key that only looks alike", "aidx:0123", 0, true},
      {"a key past the range", "aid;0123", 0, true},
  };
  for (const Case& k : cases) cache_put_at(c.db, k.key, "v", k.fetched_at);
  cache_purge_expired_at(c.db, now);
  for (const Case& k : cases) {
    // Reading without an age limit tells a deleted entry from one that is merely stale.
    EXPECT_EQ(cache_get(c.db, k.key, kCacheForever).has_value(), k.kept) << k.what;
  }
}

TEST(CachePurge, WithoutATableOrThroughItsOwnConnectionIsSilent) {
  CacheDb c;
  cache_purge_expired(c.db);  // no table yet: nothing to do, nothing made
  EXPECT_EQ(cache_get(c.db, "k", kCacheForever), std::nullopt);

  cache_put_at(c.db, cache_key("aid", {"old"}), "v", 1000);
  cache_put_at(c.db, cache_key("aid", {"new"}), "v", unix_now());
  // Purges by path while c.db still has the same file open; the deletion must then be visible
  // through c.db.
  cache_purge_expired_file(c.dir.path() / "velmora.db");
  EXPECT_FALSE(cache_get(c.db, cache_key("aid", {"old"}), kCacheForever));
  EXPECT_TRUE(cache_get(c.db, cache_key("aid", {"new"}), kCacheForever));

  // A missing directory must stay missing: the purge may not create a database in order to clean
  // it.
  cache_purge_expired_file(c.dir.path() / "gone" / "velmora.db");
  EXPECT_FALSE(std::filesystem::exists(c.dir.path() / "gone"));
}

TEST(CachePurge, StartUpDropsOldAnswersInTheBackground) {
  const std::string old_key = cache_key("aid", {"old"});
  const std::string fresh_key = cache_key("mb:search", {"fresh", "8"});
  // The callback fills the database file before the program starts on it, so the old entry is
  // already there for the start-up purge.
  test::Harness h([&](const std::filesystem::path& dir) {
    Guarded<Database> db;
    *db.lock() = std::move(open_database((dir / "velmora.db").string()).value());
    cache_put_at(db, old_key, "v", unix_now() - 90 * 86400);
    cache_put(db, fresh_key, "v");
  });
  ASSERT_TRUE(h.setup_error().empty()) << h.setup_error();
  // The purge runs as a background task; without this wait the checks could read the table before
  // it has finished.
  ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
  EXPECT_FALSE(cache_get(h.state().db, old_key, kCacheForever));
  EXPECT_TRUE(cache_get(h.state().db, fresh_key, kCacheForever));
}

TEST(CachePurge, EveryAnalysisJobEndsByDroppingOldAnswers) {
  test::Harness h;
  // The start-up purge has to be over before the old entry is written, or it could remove the
  // entry and the test would pass without the job doing anything.
  ASSERT_TRUE(wait_for_idle_tasks(std::chrono::seconds(30)));
  const std::string old_key = "mb:rec:old";
  cache_put_at(h.state().db, old_key, "v", unix_now() - 31 * 86400);
  // The track's file does not exist, so the job has nothing to analyse and must still end with the
  // purge.
  h.add_track(test::sample_track("t1", (h.root() / "missing.flac").string()));
  ASSERT_EQ(h.call("analyze_tracks", nlohmann::json{{"ids", {"t1"}}}).reply.text, "null");
  ASSERT_TRUE(h.wait_for_events("analyze-done", 1));
  // Checked as soon as the event arrives, so the purge has to be done before analyze-done is sent.
  EXPECT_FALSE(cache_get(h.state().db, old_key, kCacheForever));
}

TEST(Cache, PoisonedLockIsAMissAndWritesNothing) {
  CacheDb c;
  cache_put(c.db, "k", "v");
  try {
    // The exception unwinds through the live guard, and that is what poisons the lock.
    auto held = c.db.lock();
    throw std::runtime_error("fail while holding");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(c.db.poisoned());
  EXPECT_EQ(cache_get(c.db, "k", kCacheForever), std::nullopt);
  cache_put(c.db, "k", "w");  // must neither throw nor write
}

}  // namespace
}  // namespace velmora

#include "identify/cache.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace velmora {
namespace {

struct CacheDb {
  test::TempDir dir;
  Guarded<Database> db;
  CacheDb() { *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value()); }
};

TEST(CacheKey, DigestOfZeroTerminatedParts) {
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
  EXPECT_FALSE(cache_get_at(c.db, "early", kCacheForever - 1, std::numeric_limits<int64_t>::max()));
  // A stale read leaves the entry in place.
  EXPECT_EQ(cache_get_at(c.db, "k", 0, t0), "v");
  EXPECT_EQ(cache_get(c.db, "missing", kCacheForever), std::nullopt);
}

TEST(Cache, PutReplacesValueAndTime) {
  CacheDb c;
  cache_put_at(c.db, "k", "old", 100);
  cache_put_at(c.db, "k", "new", 200);
  EXPECT_EQ(cache_get_at(c.db, "k", 0, 200), "new");
  cache_put(c.db, "k", "now");
  EXPECT_EQ(cache_get(c.db, "k", 5), "now");
}

TEST(Cache, DroppedTableIsRecreated) {
  CacheDb c;
  cache_put(c.db, "k", "v");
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

TEST(Cache, PoisonedLockIsAMissAndWritesNothing) {
  CacheDb c;
  cache_put(c.db, "k", "v");
  try {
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

/*
 * Checks the tools that shared state and background work rest on: tasks that may block, errors
 * carried out of a failed task, a lock that refuses use after a failure, and random ids.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <regex>

#include "state/guarded.h"
#include "state/ids.h"
#include "state/runtime.h"

namespace velmora {
namespace {

TEST(Runtime, BlockedTasksDoNotStarveOthers) {
  // More mutually waiting tasks than cores: a fixed pool would deadlock here.
  constexpr int kTasks = 64;
  // Opens only when all 64 tasks have arrived, so none can finish until every one is running at
  // the same time.
  std::latch all_started(kTasks);
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    spawn_task([&](uint64_t) {
      all_started.arrive_and_wait();
      ++finished;
    });
  }
  // Also keeps the test from returning while tasks still use the latch and the counter, which they
  // hold by reference.
  auto r = run_blocking([&] {
    while (finished.load() < kTasks) std::this_thread::yield();
    return finished.load();
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, kTasks);
}

TEST(Runtime, DeadTaskTexts) {
  // An exception inside the task comes back as an error text instead of being rethrown. A
  // std::exception adds its message; a thrown int has none, so the text ends after "panicked".
  auto with_message = run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(with_message.ok());
  EXPECT_TRUE(std::regex_match(with_message.error(),
                               std::regex(R"(task \d+ panicked with message "boom")")))
      << with_message.error();
  auto without = run_blocking([]() -> int { throw 42; });
  EXPECT_TRUE(std::regex_match(without.error(), std::regex(R"(task \d+ panicked)")))
      << without.error();
}

TEST(Guarded, FailureWhileHeldPoisonsEveryLaterLock) {
  Guarded<int> g(1);
  EXPECT_THROW(
      {
        auto lock = g.lock();
        EXPECT_EQ(held_state_locks(), 1);
        throw std::runtime_error("fail");
      },
      std::runtime_error);
  // The count must fall back to zero even though the lock was released by an exception.
  EXPECT_EQ(held_state_locks(), 0);
  EXPECT_TRUE(g.poisoned());
  EXPECT_THROW(g.lock(), PoisonedLock);
  EXPECT_THROW(g.lock(), PoisonedLock);
}

TEST(Guarded, LockTakenDuringAnotherUnwindDoesNotPoison) {
  Guarded<int> g(1);
  struct TouchOnExit {
    Guarded<int>& g;
    // Takes and releases the lock while an exception is already in flight. The guard must
    // therefore tell a failure that began under the lock from one that began before it; merely
    // asking whether an exception is active would poison here.
    ~TouchOnExit() { *g.lock() = 2; }
  };
  try {
    TouchOnExit touch{g};
    throw std::runtime_error("elsewhere");
  } catch (...) {
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(*g.lock(), 2);
}

#ifdef VELMORA_LOCK_CHECKS
TEST(GuardedDeathTest, WaitingForATaskWhileHoldingAStateLockStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Guarded<int> g(1);
  EXPECT_DEATH(
      {
        auto lock = g.lock();
        (void)run_blocking([] { return 1; });
      },
      "lock rule broken");
}
#endif

TEST(Ids, Shapes) {
  auto uuid = new_uuid();
  ASSERT_TRUE(uuid.ok());
  EXPECT_TRUE(std::regex_match(
      *uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *uuid;
  auto hex = new_hex_id();
  ASSERT_TRUE(hex.ok());
  // The same random UUID layout without dashes: 32 digits, with the version 4 at position 13 and
  // the variant digit at position 17.
  EXPECT_TRUE(std::regex_match(*hex, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
      << *hex;
  EXPECT_NE(*new_uuid(), *uuid);
}

}  // namespace
}  // namespace velmora

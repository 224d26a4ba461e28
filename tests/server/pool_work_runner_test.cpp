#include "server/pool_work_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zazadurad/memory_mgr.h"
#include "zazadurad/thread_pool.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// Drains until every job is done; false at the guard (a hang, never a pass).
bool DrainAll(PoolWorkRunner& runner) {
  const auto guard = Clock::now() + std::chrono::seconds(30);
  while (runner.Outstanding() > 0) {
    if (Clock::now() > guard) return false;
    runner.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Starts the framework's pool and releases it when the test leaves, failed
// assertions included. Declared after the runner, so that the workers are
// joined before the runner their jobs report to is destroyed.
class PoolScope {
 public:
  PoolScope() : started_(zazadurad::MemoryMgr::Instance().Init() && zazadurad::AsyncMgr::Instance().Init()) {}
  ~PoolScope() { zazadurad::AsyncMgr::Instance().Release(); }
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_;
};

TEST(PoolWorkRunnerTest, WorkRunsOnPoolThreadsAndDoneOnTheDrainingThread) {
  PoolWorkRunner runner;
  PoolScope pool;
  ASSERT_TRUE(pool.Started());
  constexpr int kJobs = 20;
  std::vector<int> results(kJobs, 0);  // written by workers, read in done
  std::vector<int> finished;
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  const std::thread::id self = std::this_thread::get_id();
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(runner.Run(
        [&, i] {
          const int now = ++running;
          for (int seen = mostRunning.load(); now > seen && !mostRunning.compare_exchange_weak(seen, now);) {
          }
          EXPECT_NE(std::this_thread::get_id(), self);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          results[static_cast<std::size_t>(i)] = i * i;
          --running;
        },
        [&, i] {
          EXPECT_EQ(std::this_thread::get_id(), self);
          EXPECT_EQ(results[static_cast<std::size_t>(i)], i * i);
          finished.push_back(i);
        }));
  }
  EXPECT_TRUE(runner.Outstanding() > 0);
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_EQ(finished.size(), static_cast<std::size_t>(kJobs));
  EXPECT_LE(mostRunning.load(), static_cast<int>(PoolWorkRunner::kMaxRunning));
}

TEST(PoolWorkRunnerTest, WorkThatThrowsStillCompletesAndFreesItsSlot) {
  PoolWorkRunner runner;
  PoolScope pool;
  ASSERT_TRUE(pool.Started());
  std::vector<int> done;
  ASSERT_TRUE(runner.Run([] { throw std::runtime_error("hash failed"); }, [&] { done.push_back(0); }));
  ASSERT_TRUE(runner.Run([] { throw 7; }, [&] { done.push_back(1); }));
  // More jobs than slots behind them: each waits for a slot a thrower held.
  bool worked = false;
  ASSERT_TRUE(runner.Run([&] { worked = true; }, [&] { done.push_back(2); }));
  ASSERT_TRUE(runner.Run([] {}, [&] { done.push_back(3); }));
  ASSERT_TRUE(DrainAll(runner));
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(worked);
}

TEST(PoolWorkRunnerTest, WithoutAPoolWorkRunsOnTheCallerAndDoneStillWaitsForDrain) {
  PoolWorkRunner runner;
  bool worked = false, done = false;
  ASSERT_TRUE(runner.Run([&] { worked = true; }, [&] { done = true; }));
  EXPECT_TRUE(worked);
  EXPECT_FALSE(done);  // never inside Run: the caller may be mid-request
  EXPECT_EQ(runner.Drain(), 1u);
  EXPECT_TRUE(done);
}

TEST(PoolWorkRunnerTest, DoneMayStartMoreWorkAndUndrainedJobsAreFreedUnrun) {
  PoolWorkRunner runner;
  int chained = 0;
  ASSERT_TRUE(runner.Run([] {}, [&] { EXPECT_TRUE(runner.Run([] {}, [&] { ++chained; })); }));
  ASSERT_TRUE(runner.Run([] {}, [] {}));
  EXPECT_EQ(runner.Drain(), 2u);
  EXPECT_EQ(runner.Drain(), 1u);
  EXPECT_EQ(chained, 1);
  ASSERT_TRUE(runner.Run([] {}, [] { FAIL() << "a job left at destruction must not complete"; }));
}

// Two connections that answer every completion with a new job (a client
// pipelining logins) must not keep the slots from a third that waits.
TEST(PoolWorkRunnerTest, JobsThatRequeueFromTheirCompletionDoNotStarveOthers) {
  static_assert(PoolWorkRunner::kMaxRunning == 2, "two chains fill the slots");
  PoolWorkRunner runner;  // no pool: work runs at Start, so every Drain finds it done
  std::vector<char> order;
  std::function<void(char)> chain = [&](char who) {
    ASSERT_TRUE(runner.Run([] {}, [&, who] {
      order.push_back(who);
      if (order.size() < 100) chain(who);
    }));
  };
  chain('a');
  chain('b');
  ASSERT_TRUE(runner.Run([] {}, [&] { order.push_back('c'); }));
  for (int drains = 0; drains < 3; ++drains) runner.Drain();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::count(order.begin(), order.begin() + 4, 'c'), 1) << std::string(order.begin(), order.end());
}

TEST(PoolWorkRunnerTest, UnwantedJobsSkipTheirWorkTakeNoSlotAndStillComplete) {
  PoolWorkRunner runner;
  std::vector<int> worked, done;
  bool wanted[] = {true, true, true, false, false, true};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runner.Run([&, i] { worked.push_back(i); }, [&, i] { done.push_back(i); },
                           [&, i] { return wanted[i]; }));
  }
  // Asked when the turn comes, not when queued.
  wanted[2] = false;
  EXPECT_EQ(runner.Waiting(), 4u);
  // The two slots free up; job 2 to 4 are passed over at once, job 5 runs.
  EXPECT_EQ(runner.Drain(), 2u);
  EXPECT_EQ(worked, (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(runner.Waiting(), 0u);
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(PoolWorkRunnerTest, FullQueueRefusesAfterSweepingOutUnwantedJobs) {
  PoolWorkRunner runner;
  bool wantedAll = true;
  int worked = 0, done = 0;
  const auto work = [&] { ++worked; };
  const auto finish = [&] { ++done; };
  const auto wanted = [&] { return wantedAll; };
  for (std::size_t i = 0; i < PoolWorkRunner::kMaxRunning + PoolWorkRunner::kMaxWaiting; ++i)
    ASSERT_TRUE(runner.Run(work, finish, wanted));
  ASSERT_EQ(runner.Waiting(), PoolWorkRunner::kMaxWaiting);
  const std::size_t outstanding = runner.Outstanding();

  bool refusedRan = false;
  EXPECT_FALSE(runner.Run([&] { refusedRan = true; }, [&] { refusedRan = true; }));
  EXPECT_EQ(runner.Outstanding(), outstanding);

  wantedAll = false;  // every waiting connection has gone
  ASSERT_TRUE(runner.Run(work, finish));
  EXPECT_EQ(runner.Waiting(), 1u);
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_FALSE(refusedRan);
  EXPECT_EQ(worked, static_cast<int>(PoolWorkRunner::kMaxRunning) + 1);
  EXPECT_EQ(done, static_cast<int>(outstanding) + 1);
}

// Many jobs of one address (a guessing run over many connections) wait
// behind each other; a job of another address gets the next free slot.
TEST(PoolWorkRunnerTest, SlotsGoToTheGroupsInTurn) {
  PoolWorkRunner runner;  // no pool: work runs at Start
  std::string order;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(runner.RunFor("10.0.0.1", [] {}, [&] { order += 'a'; }, nullptr));
  ASSERT_TRUE(runner.RunFor("10.0.0.2", [] {}, [&] { order += 'b'; }, nullptr));
  ASSERT_TRUE(runner.RunFor("10.0.0.3", [] {}, [&] { order += 'c'; }, nullptr));
  EXPECT_EQ(runner.WaitingIn("10.0.0.1"), 4u);  // two started at once
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_EQ(order, "aaabcaaa");
}

TEST(PoolWorkRunnerTest, GroupHasAFewJobsWaitingAtMost) {
  PoolWorkRunner runner;
  bool wanted = true;
  for (std::size_t i = 0; i < PoolWorkRunner::kMaxRunning + PoolWorkRunner::kMaxWaitingPerGroup; ++i)
    ASSERT_TRUE(runner.RunFor("10.0.0.1", [] {}, [] {}, [&] { return wanted; }));
  bool refusedRan = false;
  EXPECT_FALSE(runner.RunFor("10.0.0.1", [&] { refusedRan = true; }, [&] { refusedRan = true; }, nullptr));
  EXPECT_TRUE(runner.RunFor("10.0.0.2", [] {}, [] {}, nullptr)) << "another address is not held up";
  EXPECT_TRUE(runner.Run([] {}, [] {})) << "jobs without a group are bounded by the total only";
  wanted = false;  // those connections have gone: their jobs are swept out
  EXPECT_TRUE(runner.RunFor("10.0.0.1", [] {}, [] {}, nullptr));
  EXPECT_EQ(runner.WaitingIn("10.0.0.1"), 1u);
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_FALSE(refusedRan);
}

}  // namespace
}  // namespace server

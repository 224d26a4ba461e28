#include "server/pool_work_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(PoolWorkRunnerTest, WorkRunsOnPoolThreadsAndDoneOnTheDrainingThread) {
  ASSERT_TRUE(zazadurad::MemoryMgr::Instance().Init());
  ASSERT_TRUE(zazadurad::AsyncMgr::Instance().Init());
  PoolWorkRunner runner;
  constexpr int kJobs = 20;
  std::vector<int> results(kJobs, 0);  // written by workers, read in done
  std::vector<int> finished;
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  const std::thread::id self = std::this_thread::get_id();
  for (int i = 0; i < kJobs; ++i) {
    runner.Run(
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
        });
  }
  EXPECT_TRUE(runner.Outstanding() > 0);
  ASSERT_TRUE(DrainAll(runner));
  EXPECT_EQ(finished.size(), static_cast<std::size_t>(kJobs));
  EXPECT_LE(mostRunning.load(), static_cast<int>(PoolWorkRunner::kMaxRunning));
  zazadurad::AsyncMgr::Instance().Release();
}

TEST(PoolWorkRunnerTest, WithoutAPoolWorkRunsOnTheCallerAndDoneStillWaitsForDrain) {
  PoolWorkRunner runner;
  bool worked = false, done = false;
  runner.Run([&] { worked = true; }, [&] { done = true; });
  EXPECT_TRUE(worked);
  EXPECT_FALSE(done);  // never inside Run: the caller may be mid-request
  EXPECT_EQ(runner.Drain(), 1u);
  EXPECT_TRUE(done);
}

TEST(PoolWorkRunnerTest, DoneMayStartMoreWorkAndUndrainedJobsAreFreedUnrun) {
  PoolWorkRunner runner;
  int chained = 0;
  runner.Run([] {}, [&] { runner.Run([] {}, [&] { ++chained; }); });
  runner.Run([] {}, [] {});
  EXPECT_EQ(runner.Drain(), 2u);
  EXPECT_EQ(runner.Drain(), 1u);
  EXPECT_EQ(chained, 1);
  runner.Run([] {}, [] { FAIL() << "a job left at destruction must not complete"; });
}

}  // namespace
}  // namespace server

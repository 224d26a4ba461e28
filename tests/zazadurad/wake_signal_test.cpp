// The wake signal under threads that queue work and wake the logic thread
// while it drains: no wake-up may be lost, however the calls interleave.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "zazadurad/wake_signal.h"

using zazadurad::WakeSignal;

namespace {

// Only a guard: a lost wake-up leaves the drainer waiting with work queued.
constexpr int kGuardMs = 10000;

TEST(WakeSignalThreads, EveryQueuedItemIsSeenAfterSomeWakeWhileWakersRaceTheDrain) {
  WakeSignal& wake = WakeSignal::Instance();
  ASSERT_GE(wake.Fd(), 0);
  constexpr int kWakers = 4;
  constexpr std::int64_t kPerWaker = 20000;
  constexpr std::int64_t kTotal = kWakers * kPerWaker;
  std::atomic<std::int64_t> queued{0};  // the "queue": items handed over

  // The drainer acts as the logic thread: wait for the descriptor, drain,
  // then take whatever is queued.
  std::int64_t taken = 0;
  bool stuck = false;
  std::thread drainer([&] {
    while (taken < kTotal) {
      pollfd watch{wake.Fd(), POLLIN, 0};
      if (::poll(&watch, 1, kGuardMs) == 0) {
        stuck = true;
        return;
      }
      wake.Drain();
      taken = queued.load(std::memory_order_acquire);
    }
  });
  std::vector<std::thread> wakers;
  for (int i = 0; i < kWakers; ++i) {
    wakers.emplace_back([&] {
      for (std::int64_t n = 0; n < kPerWaker; ++n) {
        queued.fetch_add(1, std::memory_order_release);
        wake.Wake();
      }
    });
  }
  for (std::thread& waker : wakers) waker.join();
  drainer.join();
  EXPECT_FALSE(stuck) << "the drainer slept with " << (kTotal - taken) << " items queued";
  EXPECT_EQ(taken, kTotal);
}

}  // namespace

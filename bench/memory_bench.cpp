// MemoryMgr against malloc/free on the protocol's mix of message sizes
// (8 to 1100 bytes): one thread that allocates and frees, and two threads where
// one allocates and the other frees, as the logic thread creates received
// messages and the UI thread deletes them. Each pool benchmark X has a
// malloc/free twin X_Baseline; scripts/bench prints their ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <type_traits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "zazadurad/memory_mgr.h"

namespace {

constexpr std::size_t kSizeCount = 4096;

// A fixed pseudo-random sequence, so both allocators see the same requests.
const std::array<std::uint32_t, kSizeCount>& Sizes() {
  static const std::array<std::uint32_t, kSizeCount> sizes = [] {
    std::array<std::uint32_t, kSizeCount> s{};
    std::uint32_t x = 2463534242u;
    for (auto& n : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      n = 8 + x % 1093;  // 8 .. 1100
    }
    return s;
  }();
  return sizes;
}

struct Pool {
  static void* Allocate(std::size_t n) { return zazadurad::MemoryMgr::Instance().Allocate(n); }
  static void Free(void* p) { zazadurad::MemoryMgr::Instance().Free(p); }
};

struct Malloc {
  static void* Allocate(std::size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};

// One thread: a window of 64 live messages, each step frees the oldest and
// allocates a new one.
template <typename A>
void MixedOneThread(benchmark::State& state) {
  constexpr std::size_t kLive = 64;
  std::array<void*, kLive> live{};
  const auto& sizes = Sizes();
  std::size_t i = 0;
  for (auto _ : state) {
    void*& slot = live[i % kLive];
    A::Free(slot);
    slot = A::Allocate(sizes[i % kSizeCount]);
    *static_cast<volatile char*>(slot) = 1;
    ++i;
  }
  for (void* p : live) A::Free(p);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  if constexpr (std::is_same_v<A, Pool>) state.SetLabel("goal <= 1.00");
}

// Batches of blocks handed from the allocating thread to the freeing thread
// through a bounded ring, so neither side runs far ahead of the other.
class Handoff {
 public:
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kRing = 8;
  using Batch = std::array<void*, kBatch>;

  Batch& Reserve() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return count_ < kRing; });
    return ring_[(head_ + count_) % kRing];
  }
  void Publish() {
    std::lock_guard<std::mutex> lock(lock_);
    ++count_;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  // Runs `each` over every published batch until closed and drained.
  template <typename Each>
  void Drain(Each each) {
    for (;;) {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [this] { return count_ > 0 || closed_; });
      if (count_ == 0) return;
      Batch& batch = ring_[head_];
      lock.unlock();
      each(batch);  // the producer never writes a published slot
      lock.lock();
      head_ = (head_ + 1) % kRing;
      --count_;
      changed_.notify_all();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::array<Batch, kRing> ring_{};
  std::size_t head_ = 0;   // guarded by lock_
  std::size_t count_ = 0;  // guarded by lock_
  bool closed_ = false;    // guarded by lock_
};

template <typename A>
void MixedTwoThreads(benchmark::State& state) {
  Handoff handoff;
  std::thread freer([&handoff] {
    handoff.Drain([](Handoff::Batch& batch) {
      for (void* p : batch) A::Free(p);
    });
  });
  const auto& sizes = Sizes();
  std::size_t i = 0;
  for (auto _ : state) {
    Handoff::Batch& batch = handoff.Reserve();
    for (void*& p : batch) {
      p = A::Allocate(sizes[i++ % kSizeCount]);
      *static_cast<volatile char*>(p) = 1;
    }
    handoff.Publish();
  }
  handoff.Close();
  freer.join();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Handoff::kBatch));
}

}  // namespace

int main(int argc, char** argv) {
  zazadurad::MemoryMgr::Instance().Init();
  benchmark::RegisterBenchmark("MemoryMixed/one_thread", MixedOneThread<Pool>);
  benchmark::RegisterBenchmark("MemoryMixed_Baseline/one_thread", MixedOneThread<Malloc>);
  benchmark::RegisterBenchmark("MemoryMixed/two_threads", MixedTwoThreads<Pool>)->UseRealTime();
  benchmark::RegisterBenchmark("MemoryMixed_Baseline/two_threads", MixedTwoThreads<Malloc>)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zazadurad::MemoryMgr::Instance().Release();
  return 0;
}

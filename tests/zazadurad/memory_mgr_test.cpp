#include "zazadurad/memory_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using zazadurad::MemoryMgr;

namespace {

class MemoryMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pool.Init()); }
  void TearDown() override { pool.Release(); }
  MemoryMgr& pool = MemoryMgr::Instance();
};

// The message sizes of the protocol: 8 bytes up to a little over 1 KiB.
std::size_t MixedSize(int i, int seed) { return static_cast<std::size_t>((i * 37 + seed) % 1100 + 8); }

}  // namespace

TEST_F(MemoryMgrTest, ReusesBlockOfTheSameClass) {
  void* a = pool.Allocate(10);
  EXPECT_EQ(MemoryMgr::HeaderOf(a), 10u);
  pool.Free(a);
  void* b = pool.Allocate(9);
  EXPECT_EQ(a, b);
  EXPECT_EQ(MemoryMgr::HeaderOf(b), 9u);
  // The reused block must hold the class's largest request (11 bytes).
  std::memset(b, 0xAB, 11);
  pool.Free(b);
}

TEST_F(MemoryMgrTest, SizeClassesAndAlignment) {
  struct Case {
    std::size_t request;
    std::uintptr_t header;  // 0: large block
  };
  for (Case c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{7, 7}, Case{21, 21}, Case{4095, 4095}, Case{4096, 0},
                 Case{10000, 0}}) {
    void* p = pool.Allocate(c.request);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << c.request;
    EXPECT_EQ(MemoryMgr::HeaderOf(p), c.header) << c.request;
    std::memset(p, 0x5A, c.request < 4 ? 4 : c.request);
    pool.Free(p);  // a large block goes straight back to the system allocator (ASan checks the free)
  }
  EXPECT_EQ(MemoryMgr::ClassOf(0), 0u);
  EXPECT_EQ(MemoryMgr::ClassOf(7), 0u);
  EXPECT_EQ(MemoryMgr::ClassOf(8), 1u);
  EXPECT_EQ(MemoryMgr::ClassOf(4095), 1022u);
}

TEST_F(MemoryMgrTest, FreeAfterReleaseGoesToTheSystem) {
  void* held = pool.Allocate(64);  // like a message the user interface still holds
  void* cached = pool.Allocate(64);
  pool.Free(cached);
  pool.Release();
  EXPECT_TRUE(pool.IsClosed());
  EXPECT_EQ(pool.SharedCount(MemoryMgr::ClassOf(64)), 0u);
  pool.Free(held);  // must not land on a list; ASan checks the free
  EXPECT_EQ(pool.SharedCount(MemoryMgr::ClassOf(64)), 0u);
  pool.Free(nullptr);
  void* late = pool.Allocate(64);  // a closed pool passes requests through
  EXPECT_EQ(MemoryMgr::HeaderOf(late), 0u);
  pool.Free(late);
}

TEST_F(MemoryMgrTest, FullThreadCacheMovesToTheClassListInOneBatch) {
  const std::size_t c = MemoryMgr::ClassOf(100);
  const std::uint32_t limit = MemoryMgr::CacheLimit(c);
  std::vector<void*> blocks;
  for (std::uint32_t i = 0; i < limit; ++i) blocks.push_back(pool.Allocate(100));
  for (std::uint32_t i = 0; i + 1 < limit; ++i) pool.Free(blocks[i]);
  EXPECT_EQ(pool.SharedCount(c), 0u);
  pool.Free(blocks.back());
  EXPECT_EQ(pool.SharedCount(c), limit);
  // The next allocation takes the whole list back into this thread's cache.
  void* again = pool.Allocate(100);
  EXPECT_EQ(pool.SharedCount(c), 0u);
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
  pool.Free(again);
}

TEST_F(MemoryMgrTest, TrimKeepsOneBatchPerClassAndFreesTheRest) {
  const std::size_t c = MemoryMgr::ClassOf(100);
  const std::uint32_t limit = MemoryMgr::CacheLimit(c);
  // A peak: ten batches freed at once end up on the class list.
  std::vector<void*> blocks;
  for (std::uint32_t i = 0; i < 10 * limit; ++i) blocks.push_back(pool.Allocate(100));
  for (void* b : blocks) pool.Free(b);
  EXPECT_EQ(pool.SharedCount(c), 10u * limit);
  EXPECT_EQ(pool.Trim(), 9u * limit);
  EXPECT_EQ(pool.SharedCount(c), limit);
  EXPECT_EQ(pool.Trim(), 0u) << "nothing beyond one batch is left";
  // What stays is still handed out.
  std::vector<void*> again;
  for (std::uint32_t i = 0; i < limit; ++i) again.push_back(pool.Allocate(100));
  for (void* b : again) EXPECT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end());
  for (void* b : again) pool.Free(b);
}

TEST_F(MemoryMgrTest, ExitingThreadHandsItsCachedBlocksBack) {
  const std::size_t c = MemoryMgr::ClassOf(40);
  std::set<void*> freed;
  std::thread worker([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(pool.Allocate(40));
    for (void* p : blocks) {
      freed.insert(p);
      pool.Free(p);
    }
  });
  worker.join();
  EXPECT_EQ(pool.SharedCount(c), 5u);
  std::vector<void*> reused;
  for (int i = 0; i < 5; ++i) reused.push_back(pool.Allocate(40));
  for (void* p : reused) {
    EXPECT_TRUE(freed.count(p));
    pool.Free(p);
  }
}

TEST_F(MemoryMgrTest, ReleaseWhileAnotherThreadHoldsCachedBlocks) {
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  auto wait_for = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  auto advance = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    stage = s;
    cv.notify_all();
  };
  void* after = nullptr;
  std::thread ui([&] {
    void* a = pool.Allocate(24);
    void* b = pool.Allocate(24);
    pool.Free(a);  // stays in this thread's cache
    advance(1);
    wait_for(2);
    pool.Free(b);  // pool closed meanwhile: to the system allocator, and the stale cache is dropped
    after = pool.Allocate(24);
  });
  wait_for(1);
  pool.Release();
  advance(2);
  ui.join();
  EXPECT_EQ(MemoryMgr::HeaderOf(after), 0u);
  pool.Free(after);
}

TEST_F(MemoryMgrTest, TwoThreadsAllocateAndFreeConcurrently) {
  auto work = [this](int seed) {
    std::deque<void*> held;
    for (int i = 0; i < 20000; ++i) {
      const std::size_t n = MixedSize(i, seed);
      auto* p = static_cast<unsigned char*>(pool.Allocate(n));
      std::memset(p, seed, n);
      held.push_back(p);
      if (held.size() > 16) {
        pool.Free(held.front());
        held.pop_front();
      }
    }
    for (void* p : held) pool.Free(p);
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
}

TEST_F(MemoryMgrTest, OneThreadAllocatesTheOtherFrees) {
  // As with messages: the logic thread creates them, the UI thread deletes them.
  std::mutex m;
  std::condition_variable cv;
  std::deque<unsigned char*> handed;
  bool done = false;
  constexpr int kCount = 20000;
  std::thread consumer([&] {
    int seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return !handed.empty() || done; });
      if (handed.empty()) break;
      unsigned char* p = handed.front();
      handed.pop_front();
      lock.unlock();
      // The producer filled the block with its index; a block given out twice
      // would show another thread's bytes here.
      const std::size_t n = MixedSize(seen, 3);
      EXPECT_EQ(p[0], static_cast<unsigned char>(seen));
      EXPECT_EQ(p[n - 1], static_cast<unsigned char>(seen));
      ++seen;
      pool.Free(p);
    }
    EXPECT_EQ(seen, kCount);
  });
  for (int i = 0; i < kCount; ++i) {
    const std::size_t n = MixedSize(i, 3);
    auto* p = static_cast<unsigned char*>(pool.Allocate(n));
    std::memset(p, static_cast<unsigned char>(i), n);
    std::lock_guard<std::mutex> lock(m);
    handed.push_back(p);
    cv.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  }
  consumer.join();
}

TEST(MemoryPool, ObjectsOutliveTheClosedPool) {
  struct Message : zazadurad::MemoryPool {
    double value = 1.5;
    char text[20] = {};
  };
  MemoryMgr::Instance().Init();
  auto* early = new Message;
  MemoryMgr::Instance().Release();
  auto* late = new Message;
  EXPECT_EQ(early->value, 1.5);
  delete early;
  delete late;
}

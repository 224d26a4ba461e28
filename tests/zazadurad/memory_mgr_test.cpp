#include "zazadurad/memory_mgr.h"

#include <gtest/gtest.h>

#include <cstring>

#include <thread>
#include <vector>

using zazadurad::MemoryMgr;

TEST(MemoryMgr, ReusesBlockOfTheSameClass) {
  MemoryMgr& pool = MemoryMgr::Instance();
  ASSERT_TRUE(pool.Init());
  void* a = pool.Allocate(10);
  EXPECT_EQ(MemoryMgr::HeaderOf(a), 10u);
  pool.Free(a);
  void* b = pool.Allocate(9);
  EXPECT_EQ(a, b);
  EXPECT_EQ(MemoryMgr::HeaderOf(b), 9u);
  // The reused block must hold the class's largest request (11 bytes).
  std::memset(b, 0xAB, 11);
  pool.Free(b);
  pool.Release();
}

TEST(MemoryMgr, BlocksAreAlignedForAnyObject) {
  MemoryMgr& pool = MemoryMgr::Instance();
  pool.Init();
  for (std::size_t n : {0u, 1u, 4u, 7u, 21u, 100u, 4095u, 4096u, 10000u}) {
    void* p = pool.Allocate(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
    pool.Free(p);
  }
  pool.Release();
}

TEST(MemoryMgr, LargeAndZeroSizedRequests) {
  MemoryMgr& pool = MemoryMgr::Instance();
  pool.Init();
  void* large = pool.Allocate(4096);
  EXPECT_EQ(MemoryMgr::HeaderOf(large), 0u);
  pool.Free(large);  // straight back to the system allocator (ASan would flag a misuse)
  void* zero = pool.Allocate(0);
  EXPECT_EQ(MemoryMgr::HeaderOf(zero), 4u);
  EXPECT_EQ(MemoryMgr::ClassOf(0), 0u);
  EXPECT_EQ(MemoryMgr::ClassOf(4095), 1022u);
  pool.Free(zero);
  pool.Release();
}

TEST(MemoryMgr, FreeAfterReleaseGoesToTheSystem) {
  MemoryMgr& pool = MemoryMgr::Instance();
  pool.Init();
  void* held = pool.Allocate(64);  // like a message the user interface still holds
  pool.Release();
  EXPECT_TRUE(pool.IsClosed());
  pool.Free(held);  // must not touch the destroyed lists; ASan checks the free
  pool.Free(nullptr);
}

TEST(MemoryMgr, TwoThreadsAllocateAndFreeConcurrently) {
  MemoryMgr& pool = MemoryMgr::Instance();
  pool.Init();
  auto work = [&pool](int seed) {
    std::vector<void*> held;
    for (int i = 0; i < 20000; ++i) {
      std::size_t n = static_cast<std::size_t>((i * 37 + seed) % 1100 + 8);
      void* p = pool.Allocate(n);
      static_cast<char*>(p)[n - 1] = 1;
      held.push_back(p);
      if (held.size() > 16) {
        pool.Free(held.front());
        held.erase(held.begin());
      }
    }
    for (void* p : held) pool.Free(p);
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  pool.Release();
}

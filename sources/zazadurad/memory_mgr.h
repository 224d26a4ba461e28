#pragma once
// MemoryMgr: the process-wide pooled allocator of the framework.
//
// Blocks under 4096 bytes are kept, once freed, on one free list per size class
// and handed out again; larger blocks go straight to the system allocator.
// Every block is preceded by a header word:
//   - the requested size, for a block of a size class;
//   - 0, for a large block (or one handed out while the pool was not open);
//   - the link to the next free block, while the block sits on a free list.
// The header occupies kHeaderSize (16) bytes so that the address handed out is
// aligned for any object (doubles, pointers, long double); the size class rules
// are those of a 4-byte header: class = max(n, 4) / 4 - 1. Every block of a class
// is given the class's largest size, so a reused block holds any request of it.
//
// Per-thread caches. A plain lock per class loses to the system allocator's
// lock-free per-thread cache, so each thread keeps, in front of every class
// list, a small list of its own (same header links). A thread's Free pushes on
// its own list; when that list reaches the class's cache limit the whole list is
// spliced onto the class list in O(1). Allocate pops from its own list and, when
// it is empty, takes the whole class list in O(1). So a block freed by the UI
// thread reaches the logic thread's cache in batches, with one lock per batch.
// Blocks sitting in a thread cache still count as "on a free list": they are
// never returned to the system allocator while the pool is open.
//
// Threads: Allocate and Free may be called from any thread. Each class has its
// own lock (the innermost lock of the process), held only while its list
// is spliced or detached. A thread cache is touched only by its own thread, so
// it needs no lock. The class array lives as long as the process, so a Free
// racing with Release cannot touch freed memory; the closed flag is re-checked
// under the class lock before a batch is put back. Release drains the class
// lists and the calling thread's cache; every other thread drops the blocks in
// its cache to the system allocator at its next Allocate/Free or when it exits.
// Trim frees what a class list holds beyond one batch, so a peak's blocks do
// not stay with the pool for good.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace zazadurad {

class MemoryMgr {
 public:
  static constexpr std::size_t kClassCount = 1025;
  static constexpr std::size_t kLargeThreshold = 4096;
  static constexpr std::size_t kHeaderSize = 16;
  // Classes a request can reach (4092..4095 bytes is class 1022).
  static constexpr std::size_t kUsedClasses = (kLargeThreshold - 1) / 4;

  static MemoryMgr& Instance() { return instance_; }

  // Opens the pool (again, after a Release). Returns true.
  bool Init();
  // Returns a block of at least n bytes, aligned to 16 bytes. Throws
  // std::bad_alloc when the system allocator has nothing left.
  void* Allocate(std::size_t n);
  // Gives a block back; null is allowed.
  void Free(void* p);
  // Closes the pool: frees every block on the free lists; later frees bypass it.
  void Release();
  // Gives free blocks back to the system allocator: every class list keeps at
  // most CacheLimit(c) blocks (one batch, the long-lived working set), the
  // rest is freed. Blocks in thread caches stay. Returns the blocks freed.
  // Any thread; takes each class lock in turn.
  std::size_t Trim();

  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  bool IsInitialised() const { return (epoch_.load(std::memory_order_acquire) & 1u) != 0; }

  // The size class of a request of n bytes (n < kLargeThreshold).
  static constexpr std::size_t ClassOf(std::size_t n) { return (n < 4 ? 4 : n) / 4 - 1; }
  // The payload every block of class c is given, so that any request of the
  // class fits in a reused block: the largest request of the class.
  static constexpr std::size_t ClassCapacity(std::size_t c) { return 4 * (c + 1) + 3; }
  // How many freed blocks of class c a thread keeps before it hands them to the
  // class list: about 32 KiB worth, at least 8 and at most 128 blocks.
  static constexpr std::uint32_t CacheLimit(std::size_t c) {
    const std::size_t by_bytes = 32768 / (ClassCapacity(c) + kHeaderSize);
    return static_cast<std::uint32_t>(by_bytes < 8 ? 8 : (by_bytes > 128 ? 128 : by_bytes));
  }
  // The header word of a block handed out by Allocate (for tests and checks).
  static std::uintptr_t HeaderOf(const void* p);
  // Blocks on class c's shared list (tests and benchmarks).
  std::size_t SharedCount(std::size_t c);

 private:
  friend struct ThreadCacheReaper;
  // One class list. Padded to a cache line so that two threads working on
  // neighbouring classes do not share one.
  struct alignas(64) SizeClass {
    std::mutex lock;
    void* head = nullptr;     // guarded by lock
    void* tail = nullptr;     // guarded by lock; valid when head is set
    // Written under lock. Allocate also reads it without the lock, as a hint
    // that lets an empty class skip the lock; a stale hint only costs a fresh
    // block from the system allocator or one needless lock.
    std::atomic<std::size_t> count{0};
  };
  constexpr MemoryMgr() = default;
  ~MemoryMgr();

  // The slow paths of Allocate and Free (everything but a thread-cache hit).
  // Never inlined: inside the fast path they would make every call pay for
  // their stack frame.
  [[gnu::noinline]] void* AllocateSlow(std::size_t n, std::uint32_t epoch);
  [[gnu::noinline]] void FreeSlow(void* block, std::uintptr_t header, std::uint32_t epoch);

  static MemoryMgr instance_;

  // Hands a chain of blocks (first..last, `count` blocks) to class c, or to the
  // system allocator when the pool has closed in the meantime.
  void PutChain(std::size_t c, void* first, void* last, std::size_t count);
  // Detaches the whole list of class c; returns its head and sets last/count.
  void* TakeChain(std::size_t c, void** last, std::size_t* count);

  std::atomic<bool> closed_{false};
  // Odd while the pool is open; bumped by Init and Release so that thread caches
  // notice a close (and a re-open) and drop what they hold from before it.
  std::atomic<std::uint32_t> epoch_{0};
  SizeClass classes_[kClassCount];
};

// Base class of pooled objects (messages): new and delete go through MemoryMgr.
// Before Init (static initialisation) and after Release the pool passes blocks
// to the system allocator, so an object may outlive the pool safely.
class MemoryPool {
 public:
  static void* operator new(std::size_t n);
  static void operator delete(void* p) noexcept;
  // nothrow form used by creators that report failure as null
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

}  // namespace zazadurad

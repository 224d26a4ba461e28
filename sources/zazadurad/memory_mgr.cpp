#include "zazadurad/memory_mgr.h"

#include <cstdlib>
#include <new>

namespace zazadurad {

namespace {

// The header word sits at the start of the 16-byte header, so the payload that
// follows is aligned like the block malloc returned (16 bytes on this ABI).
inline std::uintptr_t& HeaderWord(void* block) { return *static_cast<std::uintptr_t*>(block); }
inline void* NextOf(void* block) { return reinterpret_cast<void*>(HeaderWord(block)); }
inline void SetNext(void* block, void* next) { HeaderWord(block) = reinterpret_cast<std::uintptr_t>(next); }
inline void* PayloadOf(void* block) { return static_cast<char*>(block) + MemoryMgr::kHeaderSize; }
inline void* BlockOf(void* payload) { return static_cast<char*>(payload) - MemoryMgr::kHeaderSize; }

void* SystemAllocate(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeChain(void* block) {
  while (block) {
    void* next = NextOf(block);
    std::free(block);
    block = next;
  }
}

// A thread's private lists, one per reachable class. Trivially constructible
// and destructible on purpose: it is zero-initialised without a guard on every
// access, and it stays usable while other thread-local objects are destroyed at
// thread exit (they may still free pooled blocks).
struct ThreadCache {
  enum State : std::uint8_t { kFresh = 0, kActive = 1, kDead = 2 };
  struct Bin {
    void* head;
    void* tail;  // valid when head is set
    std::uint32_t count;
  };
  std::uint32_t epoch;  // pool epoch under which the cached blocks were taken
  State state;
  Bin bins[MemoryMgr::kUsedClasses];
};

thread_local ThreadCache tls_cache;

// CacheLimit for every reachable class, worked out once: the free path would
// otherwise pay for a division on every call.
struct CacheLimitTable {
  std::uint32_t limit[MemoryMgr::kUsedClasses];
  constexpr CacheLimitTable() : limit() {
    for (std::size_t c = 0; c < MemoryMgr::kUsedClasses; ++c) limit[c] = MemoryMgr::CacheLimit(c);
  }
};
constexpr CacheLimitTable kCacheLimits;

void DropCache(ThreadCache& cache) {
  for (ThreadCache::Bin& bin : cache.bins) {
    FreeChain(bin.head);
    bin = ThreadCache::Bin{};
  }
}

}  // namespace

// Registered on a thread's first use of its cache; at thread exit it hands the
// cached blocks back to the class lists (or the system allocator, when the
// pool is closed) and turns the cache off, so later frees on this thread use
// the class lists.
struct ThreadCacheReaper {
  ~ThreadCacheReaper() {
    ThreadCache& cache = tls_cache;
    MemoryMgr& pool = MemoryMgr::Instance();
    const std::uint32_t epoch = pool.epoch_.load(std::memory_order_acquire);
    if ((epoch & 1u) != 0 && cache.epoch == epoch) {
      for (std::size_t c = 0; c < MemoryMgr::kUsedClasses; ++c) {
        ThreadCache::Bin& bin = cache.bins[c];
        if (bin.head) pool.PutChain(c, bin.head, bin.tail, bin.count);
        bin = ThreadCache::Bin{};
      }
    } else {
      DropCache(cache);
    }
    cache.state = ThreadCache::kDead;
  }
};

namespace {

// Returns the calling thread's cache ready for `epoch`, or null once the thread
// is exiting.
ThreadCache* CacheFor(std::uint32_t epoch) {
  ThreadCache& cache = tls_cache;
  if (cache.state != ThreadCache::kActive) {
    if (cache.state == ThreadCache::kDead) return nullptr;
    static thread_local ThreadCacheReaper reaper;
    (void)reaper;
    cache.state = ThreadCache::kActive;
    cache.epoch = epoch;
  }
  if (cache.epoch != epoch) {
    // The pool closed (and maybe re-opened) since these blocks were cached.
    DropCache(cache);
    cache.epoch = epoch;
  }
  return &cache;
}

}  // namespace

// Constant-initialised: no guard on the way to it, and destroyed after every
// object that was initialised at run time, so it outlives all of them.
constinit MemoryMgr MemoryMgr::instance_;

MemoryMgr::~MemoryMgr() { Release(); }

bool MemoryMgr::Init() {
  const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
  if ((epoch & 1u) == 0) {
    closed_.store(false, std::memory_order_release);
    epoch_.store(epoch + 1, std::memory_order_release);
  }
  return true;
}

std::uintptr_t MemoryMgr::HeaderOf(const void* p) {
  return *reinterpret_cast<const std::uintptr_t*>(static_cast<const char*>(p) - kHeaderSize);
}

std::size_t MemoryMgr::SharedCount(std::size_t c) {
  std::lock_guard<std::mutex> guard(classes_[c].lock);
  return classes_[c].count.load(std::memory_order_relaxed);
}

void MemoryMgr::PutChain(std::size_t c, void* first, void* last, std::size_t count) {
  {
    SizeClass& sc = classes_[c];
    std::lock_guard<std::mutex> guard(sc.lock);
    // Checked under the lock: Release sets the flag before it drains this class
    // under the same lock, so a chain is either drained by it or freed here.
    if (!closed_.load(std::memory_order_acquire)) {
      SetNext(last, sc.head);
      if (!sc.head) sc.tail = last;
      sc.head = first;
      sc.count.store(sc.count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
      return;
    }
  }
  SetNext(last, nullptr);
  FreeChain(first);
}

void* MemoryMgr::TakeChain(std::size_t c, void** last, std::size_t* count) {
  SizeClass& sc = classes_[c];
  std::lock_guard<std::mutex> guard(sc.lock);
  void* first = sc.head;
  *last = sc.tail;
  *count = sc.count.load(std::memory_order_relaxed);
  sc.head = sc.tail = nullptr;
  sc.count.store(0, std::memory_order_relaxed);
  return first;
}

// The common case of Allocate and Free, kept apart from everything else so
// that it needs no stack frame: a block of a class whose thread-cache list
// has one (Allocate), or room on that list (Free), with the cache current.
void* MemoryMgr::Allocate(std::size_t n) {
  const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
  if (n < kLargeThreshold && (epoch & 1u) != 0) [[likely]] {
    ThreadCache& cache = tls_cache;
    if (cache.state == ThreadCache::kActive && cache.epoch == epoch) [[likely]] {
      if (n < 4) n = 4;
      ThreadCache::Bin& bin = cache.bins[ClassOf(n)];
      if (void* block = bin.head) [[likely]] {
        bin.head = NextOf(block);
        --bin.count;
        HeaderWord(block) = n;
        return PayloadOf(block);
      }
    }
  }
  return AllocateSlow(n, epoch);
}

void* MemoryMgr::AllocateSlow(std::size_t n, std::uint32_t epoch) {
  // Large blocks, and any block asked for while the pool is not open, bypass
  // the classes: header 0 sends them back to the system allocator on Free.
  if (n >= kLargeThreshold || (epoch & 1u) == 0) {
    void* block = SystemAllocate(n + kHeaderSize);
    HeaderWord(block) = 0;
    return PayloadOf(block);
  }
  if (n < 4) n = 4;
  const std::size_t c = ClassOf(n);
  void* block = nullptr;
  if (ThreadCache* cache = CacheFor(epoch)) {
    ThreadCache::Bin& bin = cache->bins[c];
    if (!bin.head && classes_[c].count.load(std::memory_order_relaxed) != 0) {
      void* last;
      std::size_t count;
      bin.head = TakeChain(c, &last, &count);
      bin.tail = last;
      bin.count = static_cast<std::uint32_t>(count);
    }
    block = bin.head;
    if (block) {
      bin.head = NextOf(block);
      --bin.count;
    }
  } else {
    // Thread teardown: the plain class list, one block at a time.
    SizeClass& sc = classes_[c];
    std::lock_guard<std::mutex> guard(sc.lock);
    block = sc.head;
    if (block) {
      sc.head = NextOf(block);
      sc.count.store(sc.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
  }
  // A new block gets the class's largest size so that it can serve any request
  // of the class when it is reused.
  if (!block) block = SystemAllocate(ClassCapacity(c) + kHeaderSize);
  HeaderWord(block) = n;
  return PayloadOf(block);
}

void MemoryMgr::Free(void* p) {
  if (!p) return;
  void* block = BlockOf(p);
  const std::uintptr_t header = HeaderWord(block);
  const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
  if (header != 0 && (epoch & 1u) != 0) [[likely]] {
    ThreadCache& cache = tls_cache;
    if (cache.state == ThreadCache::kActive && cache.epoch == epoch) [[likely]] {
      const std::size_t c = ClassOf(header);
      ThreadCache::Bin& bin = cache.bins[c];
      if (bin.count + 1 < kCacheLimits.limit[c]) [[likely]] {
        SetNext(block, bin.head);
        if (!bin.head) bin.tail = block;
        bin.head = block;
        ++bin.count;
        return;
      }
    }
  }
  FreeSlow(block, header, epoch);
}

void MemoryMgr::FreeSlow(void* block, std::uintptr_t header, std::uint32_t epoch) {
  if (header == 0 || (epoch & 1u) == 0) {
    std::free(block);
    return;
  }
  const std::size_t c = ClassOf(header);
  ThreadCache* cache = CacheFor(epoch);
  if (!cache) {
    PutChain(c, block, block, 1);
    return;
  }
  ThreadCache::Bin& bin = cache->bins[c];
  SetNext(block, bin.head);
  if (!bin.head) bin.tail = block;
  bin.head = block;
  if (++bin.count >= kCacheLimits.limit[c]) {
    PutChain(c, bin.head, bin.tail, bin.count);
    bin = ThreadCache::Bin{};
  }
}

void MemoryMgr::Release() {
  const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
  if ((epoch & 1u) == 0) return;
  closed_.store(true, std::memory_order_release);
  epoch_.store(epoch + 1, std::memory_order_release);
  ThreadCache& own = tls_cache;
  if (own.state == ThreadCache::kActive) {
    DropCache(own);
    own.epoch = epoch + 1;
  }
  for (std::size_t c = 0; c < kClassCount; ++c) {
    void* block;
    {
      std::lock_guard<std::mutex> guard(classes_[c].lock);
      block = classes_[c].head;
      classes_[c].head = classes_[c].tail = nullptr;
      classes_[c].count.store(0, std::memory_order_relaxed);
    }
    FreeChain(block);
  }
}

std::size_t MemoryMgr::Trim() {
  std::size_t freed = 0;
  for (std::size_t c = 0; c < kClassCount; ++c) {
    SizeClass& sc = classes_[c];
    if (sc.count.load(std::memory_order_relaxed) <= CacheLimit(c)) continue;
    void* surplus = nullptr;
    std::size_t dropped = 0;
    {
      std::lock_guard<std::mutex> guard(sc.lock);
      const std::size_t count = sc.count.load(std::memory_order_relaxed);
      const std::size_t keep = CacheLimit(c);
      if (count <= keep) continue;
      if (keep == 0) {
        surplus = sc.head;
        sc.head = sc.tail = nullptr;
      } else {
        void* last = sc.head;
        for (std::size_t i = 1; i < keep; ++i) last = NextOf(last);
        surplus = NextOf(last);
        SetNext(last, nullptr);
        sc.tail = last;
      }
      dropped = count - keep;
      sc.count.store(keep, std::memory_order_relaxed);
    }
    FreeChain(surplus);
    freed += dropped;
  }
  return freed;
}

void* MemoryPool::operator new(std::size_t n) { return MemoryMgr::Instance().Allocate(n); }

void MemoryPool::operator delete(void* p) noexcept { MemoryMgr::Instance().Free(p); }

void* MemoryPool::operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return MemoryMgr::Instance().Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void MemoryPool::operator delete(void* p, const std::nothrow_t&) noexcept { MemoryMgr::Instance().Free(p); }

}  // namespace zazadurad

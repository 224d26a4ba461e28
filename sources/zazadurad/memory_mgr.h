#pragma once
// MemoryMgr: the process-wide pooled allocator of the framework.
//
// Blocks under 4096 bytes are kept, once freed, on one free list per size class
// and handed out again; larger blocks go straight to the system allocator.
// Every block is preceded by a header word:
//   - the requested size, for a block of a size class;
//   - 0, for a large block;
//   - the link to the next free block, while the block sits on a free list.
// The header occupies kHeaderSize (16) bytes so that the address handed out is
// aligned for any object (doubles, pointers, long double); the size class rules
// are those of a 4-byte header: class = max(n, 4) / 4 - 1.
//
// Threads: Allocate and Free may be called from any thread. Each class has its
// own lock, held only while its free list is read or changed (the innermost
// lock of the whole system). The closed flag is an atomic written once by
// Release (logic thread, last of all managers); blocks freed afterwards go back
// to the system allocator.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zazadurad {

class MemoryMgr {
 public:
  static constexpr std::size_t kClassCount = 1025;
  static constexpr std::size_t kLargeThreshold = 4096;
  static constexpr std::size_t kHeaderSize = 16;

  static MemoryMgr& Instance();

  // Creates the size classes. Returns true.
  bool Init();
  // Returns a block of at least n bytes, aligned to 16 bytes.
  void* Allocate(std::size_t n);
  // Gives a block back; null is allowed.
  void Free(void* p);
  // Closes the pool: frees every block on the free lists; later frees bypass it.
  void Release();

  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  bool IsInitialised() const { return classes_.load(std::memory_order_acquire) != nullptr; }

  // The size class of a request of n bytes (n < kLargeThreshold).
  static std::size_t ClassOf(std::size_t n) { return (n < 4 ? 4 : n) / 4 - 1; }
  // The payload every block of class c is given, so that any request of the
  // class fits in a reused block: the largest request of the class.
  static std::size_t ClassCapacity(std::size_t c) { return 4 * (c + 1) + 3; }
  // The header word of a block handed out by Allocate (for tests and checks).
  static std::uintptr_t HeaderOf(const void* p);

 private:
  struct SizeClass {
    std::mutex lock;
    void* head = nullptr;  // guarded by lock
  };
  MemoryMgr() = default;
  ~MemoryMgr();

  std::atomic<bool> closed_{false};
  std::atomic<SizeClass*> classes_{nullptr};  // constant between Init and Release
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

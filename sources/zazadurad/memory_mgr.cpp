#include "zazadurad/memory_mgr.h"

#include <cstdlib>
#include <new>

namespace zazadurad {

namespace {

// The header word sits at the start of the 16-byte header, so the payload that
// follows is aligned like the block malloc returned (16 bytes on this ABI).
inline std::uintptr_t& HeaderWord(void* block) { return *static_cast<std::uintptr_t*>(block); }
inline void* PayloadOf(void* block) { return static_cast<char*>(block) + MemoryMgr::kHeaderSize; }
inline void* BlockOf(void* payload) { return static_cast<char*>(payload) - MemoryMgr::kHeaderSize; }

void* SystemAllocate(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

MemoryMgr& MemoryMgr::Instance() {
  static MemoryMgr instance;
  return instance;
}

MemoryMgr::~MemoryMgr() { Release(); }

bool MemoryMgr::Init() {
  if (classes_.load(std::memory_order_acquire) == nullptr) {
    closed_.store(false, std::memory_order_release);
    classes_.store(new SizeClass[kClassCount], std::memory_order_release);
  }
  return true;
}

std::uintptr_t MemoryMgr::HeaderOf(const void* p) {
  return *reinterpret_cast<const std::uintptr_t*>(static_cast<const char*>(p) - kHeaderSize);
}

void* MemoryMgr::Allocate(std::size_t n) {
  SizeClass* classes = classes_.load(std::memory_order_acquire);
  // Large blocks, and any block asked for while the pool is not open, bypass
  // the classes: header 0 sends them back to the system allocator on Free.
  if (n >= kLargeThreshold || classes == nullptr || IsClosed()) {
    void* block = SystemAllocate(n + kHeaderSize);
    HeaderWord(block) = 0;
    return PayloadOf(block);
  }
  if (n < 4) n = 4;
  const std::size_t c = ClassOf(n);
  SizeClass& sc = classes[c];
  void* block;
  {
    std::lock_guard<std::mutex> guard(sc.lock);
    block = sc.head;
    if (block) sc.head = reinterpret_cast<void*>(HeaderWord(block));
  }
  // A new block gets the class's largest size so that it can serve any request
  // of the class when it is reused. The system allocator is called outside the
  // lock: nothing in the class list depends on it.
  if (!block) block = SystemAllocate(ClassCapacity(c) + kHeaderSize);
  HeaderWord(block) = n;
  return PayloadOf(block);
}

void MemoryMgr::Free(void* p) {
  if (!p) return;
  void* block = BlockOf(p);
  const std::uintptr_t header = HeaderWord(block);
  SizeClass* classes = classes_.load(std::memory_order_acquire);
  if (header == 0 || classes == nullptr || IsClosed()) {
    std::free(block);
    return;
  }
  SizeClass& sc = classes[ClassOf(header)];
  std::lock_guard<std::mutex> guard(sc.lock);
  HeaderWord(block) = reinterpret_cast<std::uintptr_t>(sc.head);
  sc.head = block;
}

void MemoryMgr::Release() {
  SizeClass* classes = classes_.load(std::memory_order_acquire);
  if (classes == nullptr) return;
  closed_.store(true, std::memory_order_release);
  for (std::size_t c = 0; c < kClassCount; ++c) {
    void* block;
    {
      std::lock_guard<std::mutex> guard(classes[c].lock);
      block = classes[c].head;
      classes[c].head = nullptr;
    }
    while (block) {
      void* next = reinterpret_cast<void*>(HeaderWord(block));
      std::free(block);
      block = next;
    }
  }
  classes_.store(nullptr, std::memory_order_release);
  delete[] classes;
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

#pragma once
// MinHeapPtr: a binary min-heap of pointers to timer entries, keyed by a 64-bit
// time; the smallest key is at slot 0 and equal keys keep their order of
// arrival as far as a binary heap can (a sift never swaps equal keys).
//
// Owns its slot array, not the entries: PopTop hands the entry back to the
// caller, Clear returns every entry to the memory pool. Threads: used by one
// thread (the logic thread's timer managers); no lock.
#include <cstdint>

namespace zazadurad {

// One heap slot's entry, a block from the memory pool. `record` is the timer
// record the key belongs to (owned by the manager that pushed the entry).
struct TimerEntry {
  std::uint64_t key;
  void* record;
};

class MinHeapPtr {
 public:
  // A growth step of 0 is raised to 1 so that Push can always make room.
  MinHeapPtr(std::uint32_t capacity, std::uint32_t growthStep);
  virtual ~MinHeapPtr();

  MinHeapPtr(const MinHeapPtr&) = delete;
  MinHeapPtr& operator=(const MinHeapPtr&) = delete;

  void Push(TimerEntry* entry);
  // The entry with the smallest key, or null when empty.
  TimerEntry* Top() const { return size_ ? slots_[0] : nullptr; }
  // Removes the top entry without freeing it.
  void PopTop();
  // Grows the slot array; a capacity not above the current one is logged and
  // ignored.
  void Resize(std::uint32_t newCapacity);
  // Calls `onEntry` (when given) for every entry in slot order, returns each
  // entry to the memory pool, then frees the slot array. The heap stays usable:
  // a later Push allocates a new array.
  void Clear(void (*onEntry)(TimerEntry*));

  // Re-establishes the heap order after the top entry's key was changed.
  void SiftDownTop() { SiftDown(0); }

  std::uint32_t Size() const { return size_; }
  std::uint32_t Capacity() const { return capacity_; }
  TimerEntry* At(std::uint32_t slot) const { return slots_[slot]; }

 private:
  void SiftUp(std::uint32_t i);
  void SiftDown(std::uint32_t i);

  std::uint32_t capacity_;
  std::uint32_t growthStep_;
  std::uint32_t size_ = 0;
  TimerEntry** slots_;
};

}  // namespace zazadurad

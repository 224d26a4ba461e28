/*
 * Keeps timer entries in an array-backed binary heap whose slot array grows by a fixed step when
 * Push finds it full. Push and PopTop restore the order through SiftUp and SiftDown, which compare
 * keys only; Clear hands every entry to the pool and drops the array.
 */
#include "zazadurad/min_heap.h"

#include <utility>

#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"

namespace zazadurad {

namespace {
constexpr char kResizeNotLarger[] = "新的堆长度小于或等于当前堆长度!";
}

MinHeapPtr::MinHeapPtr(std::uint32_t capacity, std::uint32_t growthStep)
    : capacity_(capacity),
      growthStep_(growthStep == 0 ? 1 : growthStep),
      slots_(capacity ? new TimerEntry*[capacity]() : nullptr) {}

MinHeapPtr::~MinHeapPtr() { delete[] slots_; }

void MinHeapPtr::Push(TimerEntry* entry) {
  if (size_ == capacity_) Resize(capacity_ + growthStep_);
  slots_[size_] = entry;
  // SiftUp runs on the new slot before size_ counts it; it only walks toward slot 0, so it never
  // reads size_.
  SiftUp(size_);
  ++size_;
}

void MinHeapPtr::PopTop() {
  if (size_ == 0) return;
  --size_;
  slots_[0] = slots_[size_];
  // The vacated slot is nulled, so slots at and past size_ stay null, as Resize leaves them.
  slots_[size_] = nullptr;
  if (size_ > 0) SiftDown(0);
}

void MinHeapPtr::Resize(std::uint32_t newCapacity) {
  if (newCapacity <= capacity_) {
    LogMgr::LogError(__FILE__, __LINE__, "MinHeapPtr::Resize", "%s", kResizeNotLarger);
    return;
  }
  TimerEntry** slots = new TimerEntry*[newCapacity]();
  for (std::uint32_t i = 0; i < size_; ++i) slots[i] = slots_[i];
  delete[] slots_;
  slots_ = slots;
  capacity_ = newCapacity;
}

void MinHeapPtr::Clear(void (*onEntry)(TimerEntry*)) {
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (onEntry) onEntry(slots_[i]);
    MemoryMgr::Instance().Free(slots_[i]);
    slots_[i] = nullptr;
  }
  delete[] slots_;
  slots_ = nullptr;
  // Capacity follows the array, so a Push after Clear grows a fresh one
  // instead of writing through a freed pointer.
  capacity_ = 0;
  size_ = 0;
}

void MinHeapPtr::SiftUp(std::uint32_t i) {
  while (i > 0) {
    const std::uint32_t parent = (i - 1) / 2;
    if (slots_[parent]->key <= slots_[i]->key) break;
    std::swap(slots_[parent], slots_[i]);
    i = parent;
  }
}

void MinHeapPtr::SiftDown(std::uint32_t i) {
  for (;;) {
    std::uint32_t child = 2 * i + 1;
    if (child >= size_) break;
    // The right child is taken only when strictly smaller: with children keyed 4 and 4 the left
    // one is compared.
    if (child + 1 < size_ && slots_[child + 1]->key < slots_[child]->key) ++child;
    if (slots_[i]->key <= slots_[child]->key) break;
    std::swap(slots_[i], slots_[child]);
    i = child;
  }
}

}  // namespace zazadurad

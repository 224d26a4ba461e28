/*
 * Two heap vectors made by Init form a double buffer. PostEvent pushes pool-allocated events onto
 * incoming_ under the lock and wakes the loop. Update swaps the pointers and dispatches the batch
 * it took without the lock, while new posts fill the other vector. Dispatch calls every live
 * listener of the event's id and frees records flagged by RemoveListener as it reaches them.
 * Release frees listeners, queued events and both vectors, after which PostEvent refuses.
 */
#include "zazadurad/event_mgr.h"

#include <exception>

#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/wake_signal.h"

namespace zazadurad {

namespace {
constexpr char kListenerFailed[] = "事件回调函数执行错误,事件ID：%d";
}

EventMgr& EventMgr::Instance() {
  static EventMgr instance;
  return instance;
}

EventMgr::EventMgr() {
  // MemoryMgr and LogMgr are created first, so they outlive this instance, whose destructor still
  // frees blocks through them.
  MemoryMgr::Instance();
  LogMgr::Instance();
}

bool EventMgr::Init() {
  std::lock_guard<std::mutex> guard(lock_);
  // Calling Init again keeps queues that already exist.
  if (!incoming_) {
    incoming_ = new std::vector<FrameworkEvent*>();
    incoming_->reserve(kQueueReserve);
  }
  if (!dispatch_) {
    dispatch_ = new std::vector<FrameworkEvent*>();
    dispatch_->reserve(kQueueReserve);
  }
  return true;
}

void EventMgr::CallListenerSync(FrameworkEvent* event) {
  if (!event) return;
  auto found = listeners_.find(event->id);
  if (found == listeners_.end()) return;
  // Indexes, not iterators: a listener may add listeners (reached in this same
  // walk) and the vector may reallocate under us.
  const std::int32_t id = event->id;
  std::size_t i = 0;
  // The size is re-read each round, so listeners added during the walk are called in this same
  // dispatch. After an erase, i stays put and the next record, now at i, is examined.
  while (i < listeners_[id].size()) {
    std::vector<EventListener*>& list = listeners_[id];
    EventListener* listener = list[i];
    if (listener->removed) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      MemoryMgr::Instance().Free(listener);
      continue;
    }
    try {
      listener->callback(listener->target, *event);
    } catch (...) {
      LogMgr::LogError(__FILE__, __LINE__, "EventMgr::CallListenerSync", kListenerFailed, id);
    }
    ++i;
  }
}

void EventMgr::Update() {
  std::vector<FrameworkEvent*>* batch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!incoming_ || incoming_->empty()) return;
    std::swap(incoming_, dispatch_);
    batch = dispatch_;
  }
  // Events posted meanwhile land in the other queue and wait for the next pass.
  for (FrameworkEvent* event : *batch) CallListenerSync(event);
  FreeQueue(batch);
}

void EventMgr::FreeQueue(std::vector<FrameworkEvent*>* queue) {
  while (!queue->empty()) {
    MemoryMgr::Instance().Free(queue->back());  // null entries are fine for Free
    queue->pop_back();
  }
}

void EventMgr::Release() {
  // Removed flags do not matter here; every record is freed.
  for (auto& [id, list] : listeners_) {
    for (EventListener* listener : list) MemoryMgr::Instance().Free(listener);
  }
  listeners_.clear();
  std::lock_guard<std::mutex> guard(lock_);
  for (std::vector<FrameworkEvent*>** queue : {&incoming_, &dispatch_}) {
    if (!*queue) continue;
    FreeQueue(*queue);
    delete *queue;
    *queue = nullptr;
  }
}

EventListener* EventMgr::AddListener(std::int32_t id, EventCallback callback, void* target) {
  if (!callback) return nullptr;
  auto* listener = static_cast<EventListener*>(MemoryMgr::Instance().Allocate(sizeof(EventListener)));
  *listener = EventListener{target, callback, 0};
  listeners_[id].push_back(listener);
  return listener;
}

void EventMgr::RemoveListener(EventListener* listener) {
  if (listener) listener->removed = 1;
}

bool EventMgr::PostEvent(std::int32_t id, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3) {
  auto* event = static_cast<FrameworkEvent*>(MemoryMgr::Instance().Allocate(sizeof(FrameworkEvent)));
  *event = FrameworkEvent{id, {p0, p1, p2, p3}};
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (incoming_) {
      incoming_->push_back(event);
      queued = true;
    }
  }
  if (queued) {
    WakeSignal::Instance().Wake();  // after the push: the next pass must see it
    return true;
  }
  // Without queues (before Init or after Release), the event is freed and the caller gets false.
  MemoryMgr::Instance().Free(event);
  return false;
}

std::size_t EventMgr::ListenerCount(std::int32_t id) const {
  auto found = listeners_.find(id);
  return found == listeners_.end() ? 0 : found->second.size();
}

}  // namespace zazadurad

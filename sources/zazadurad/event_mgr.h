#pragma once
// EventMgr: delivers events (an id and four parameter words) to the listeners
// registered for that id, either at once (CallListenerSync) or on the logic
// thread's next pass (PostEvent, then Update).
//
// Ownership: listener records and queued event records are memory-pool blocks
// owned by the manager; a queued event is freed after its dispatch, a removed
// listener when the next dispatch of its id reaches it, everything at Release.
//
// Threads: PostEvent may be called from any thread; lock_ guards the two queue
// pointers (and the queues' contents while they are incoming). The listener
// table, AddListener, RemoveListener, CallListenerSync and Update belong to the
// logic thread and take no lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zazadurad {

struct FrameworkEvent {
  std::int32_t id;
  std::uint32_t param[4];
};

using EventCallback = void (*)(void* target, const FrameworkEvent& event);

// A listener record (memory-pool block). Setting `removed` unregisters it.
struct EventListener {
  void* target;
  EventCallback callback;
  std::uint8_t removed;
};

class EventMgr {
 public:
  static constexpr std::size_t kQueueReserve = 1000;
  static EventMgr& Instance();

  bool Init();
  void Update();
  void Release();

  // Dispatches `event` at once on the calling (logic) thread. Null is ignored.
  void CallListenerSync(FrameworkEvent* event);
  // The manager's own event record for raises that must not allocate.
  FrameworkEvent& ScratchEvent() { return scratch_; }

  // Registers a listener (logic thread); returns its record, the handle for
  // RemoveListener, valid until RemoveListener or Release.
  EventListener* AddListener(std::int32_t id, EventCallback callback, void* target);
  // Flags a listener removed; it is never called again and is freed by the next
  // dispatch of its id. The handle must not be used afterwards.
  void RemoveListener(EventListener* listener);
  // Queues an event for the next pass (any thread). False when the queues do
  // not exist (before Init, after Release); nothing is queued then.
  bool PostEvent(std::int32_t id, std::uint32_t p0 = 0, std::uint32_t p1 = 0, std::uint32_t p2 = 0,
                 std::uint32_t p3 = 0);

  // Listener records in the table for `id`, removed ones included (tests).
  std::size_t ListenerCount(std::int32_t id) const;

 private:
  EventMgr();
  ~EventMgr() { Release(); }
  static void FreeQueue(std::vector<FrameworkEvent*>* queue);

  std::mutex lock_;
  FrameworkEvent scratch_{};
  std::map<std::int32_t, std::vector<EventListener*>> listeners_;  // logic thread only
  std::vector<FrameworkEvent*>* incoming_ = nullptr;  // guarded by lock_
  std::vector<FrameworkEvent*>* dispatch_ = nullptr;  // guarded by lock_ (swapped); read by Update
};

}  // namespace zazadurad

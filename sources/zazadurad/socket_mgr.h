#pragma once
// SocketMgr: owns the libevent event base of the logic thread (created by
// GameMain::Startup, run once per pass, freed by Release) and, later, the
// connection tables.
//
// Threads: the event base and everything run by it belong to the logic thread;
// the base pointer is set once at start-up before the loop and cleared by
// Release after it.
struct event_base;

namespace zazadurad {

class SocketEx;

class SocketMgr {
 public:
  static SocketMgr& Instance();

  event_base* EventBase() const { return base_; }
  // Takes ownership of `base` (freed by Release); a previous base is freed.
  void SetEventBase(event_base* base);
  // Frees the event base.
  void Release();

  // Connection tables and operations follow.

 private:
  SocketMgr() = default;
  ~SocketMgr() { Release(); }

  event_base* base_ = nullptr;  // owned; logic thread
};

}  // namespace zazadurad

#pragma once
// GameMain: the framework's half of the logic object, and Startup, the whole
// life of the logic thread (initialisation, main loop, shutdown).
//
// There is one logic object per process; the framework keeps a process-wide
// pointer to it (set by the constructor and by Startup) through which the
// socket and packet managers reach it.
//
// Threads: Startup and every operation it calls run on the logic thread. Stop,
// IsStopping and IsStopped may be called from any thread: the three flags are
// atomics written by one thread and polled by the other.
#include <atomic>
#include <cstdint>

#include "zazadurad/object_base.h"

namespace zazadurad {

class Packet;
class SocketEx;

class GameMain : public ObjectBase {
 public:
  GameMain();
  ~GameMain() override;

  GameMain(const GameMain&) = delete;
  GameMain& operator=(const GameMain&) = delete;

  // The logic interface, in this order.
  virtual bool OnInit() = 0;
  virtual void OnShutdown() = 0;
  virtual void Update() = 0;
  virtual void Stop();
  virtual bool IsStopping();
  virtual bool IsStopped();
  virtual bool ReleasesPackets() = 0;
  virtual void OnExit() = 0;
  // Raises event 2 with `argument` as its first parameter, synchronously.
  virtual void NotifyListeners(std::uint32_t argument);
  virtual void OnDisconnect(SocketEx* socket) = 0;
  virtual void OnPacket(Packet* packet) = 0;
  // Sees every complete frame (header included) before it is decoded; clearing
  // `keep` drops the frame. Accepts everything by default.
  virtual void OnRawPacket(const std::uint8_t* frame, std::uint32_t length, std::uint8_t tag1,
                           std::uint8_t tag2, bool& keep);

  // The logic thread's body: initialises the managers, runs the main loop until
  // IsStopping, shuts everything down and sets the stopped flag. Returns at
  // once (stopped flag unset) when a step of the initialisation fails; of what
  // was initialised only the socket manager's event base is let go then, so
  // that no other thread is left waiting for this one.
  static void Startup(GameMain* logic);

  // The process's logic object, or null.
  static GameMain* Logic() { return logic_.load(std::memory_order_acquire); }

 protected:
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> yield_{true};
  // The longest a pass waits for something to do when nothing is due; a
  // logic object whose Update polls (rather than using timers or wake-ups)
  // keeps the default of 1 ms. SocketMgr::kWaitForever: no limit.
  std::atomic<std::uint32_t> waitLimitMs_{1};
  std::atomic<bool> stopped_{false};

 private:
  static std::atomic<GameMain*> logic_;
};

}  // namespace zazadurad

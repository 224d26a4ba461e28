#pragma once
// LogicMain: the client's logic object, the one object the framework's main
// loop drives on the logic thread, and the bridge between that thread and the
// windows.
//
//   windows -> server: a window builds a request and hands it to PushRequest
//     (or SendIfConnected / ConnectAndSend); each pass, Update sends every
//     queued request on the server connection (key 1) and releases it.
//   server -> windows: OnPacket posts WM_LOGIC_PACKET with the packet to the
//     notify target; OnDisconnect posts WM_LOGIC_DISCONNECTED.
//
// There is exactly one instance per process (Instance); it is built during
// static initialisation and registers itself as the framework's logic object
// (GameMain::Logic()).
//
// Threads.
//   - Logic thread: OnInit, OnShutdown, Update, OnPacket, OnDisconnect, OnExit
//     (all called by GameMain::Startup, which RunLogicThread wraps).
//   - UI thread: PushRequest, IsConnected, ConnectServer, SendIfConnected,
//     ConnectAndSend, WaitUntilReady, Stop, IsStopped.
//   - Before the logic thread starts: SetNotifyTarget, SetSettingsFile.
//
// Locks: queueLock_ guards outgoing_ only. PushRequest holds it for one append;
// Update holds it for the whole drain, sends and releases included, and takes
// the socket manager's table lock (FindSocket) and the pool's class locks
// inside it, never the other way round. The UI thread never holds queueLock_
// while it calls into the socket manager.
//
// Flags: ready_, initFailed_ and the notify target are atomics; each flag goes
// from false to true once, written by the logic thread and polled by the UI
// thread. Setting ready_ (release) after the settings are loaded is what makes
// ClientSettings safe to read on the UI thread once WaitUntilReady has seen it.
//
// Ownership: a request handed to any of the sending functions belongs to this
// object from then on (queued, then released after sending; or released at
// once when it is not queued). A received packet becomes this object's in
// OnPacket (ReleasesPackets is false) and passes to the UI thread with an
// accepted post; a refused post leaves it here, and it is released at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/notify_target.h"
#include "zazadurad/game_main.h"

namespace zazadurad {
class Packet;
class SocketEx;
}  // namespace zazadurad

namespace client {

class LogicMain final : public zazadurad::GameMain {
 public:
  // Room reserved in the outgoing queue at OnInit, so a short queue never
  // allocates.
  static constexpr std::size_t kQueueReserve = 100;
  // How often the UI polls the ready flag at start.
  static constexpr std::chrono::milliseconds kReadyPoll{10};

  enum class StartResult { Ready, Failed };

  // The process's logic object.
  static LogicMain& Instance();

  // ---- the logic interface (logic thread)
  // Loads the settings, raises the ready flag, posts WM_LOGIC_READY. True.
  bool OnInit() override;
  void OnShutdown() override;
  // Sends every queued request, oldest first, and releases each one.
  void Update() override;
  // False: every received packet is this object's from OnPacket on.
  bool ReleasesPackets() override;
  void OnExit() override;
  // Posts WM_LOGIC_DISCONNECTED; the connection is not looked at. Runs under
  // the socket manager's table lock, so it must not wait for the UI thread.
  void OnDisconnect(zazadurad::SocketEx* socket) override;
  // Posts WM_LOGIC_PACKET (id, packet); releases the packet when refused.
  void OnPacket(zazadurad::Packet* packet) override;

  // ---- start and readiness
  // Where posts go. Set before the logic thread starts; the target must stay
  // alive until IsStopped (or until it is replaced by null, after which every
  // post is refused and its packet released here).
  void SetNotifyTarget(INotifyTarget* target) { notifyTarget_.store(target, std::memory_order_release); }
  // The settings file OnInit loads; by default the client's file in the
  // current directory. Set before the logic thread starts.
  void SetSettingsFile(std::string fileName) { settingsFile_ = std::move(fileName); }

  // The logic thread's body: GameMain::Startup with this object. When the
  // framework gave up before OnInit (or OnInit failed), the ready flag never
  // rises; this then raises initFailed and the stopped flag, since the thread
  // is over and nothing is left to stop, so that neither the ready wait nor the
  // stop wait of the UI hangs.
  // `startup` is the framework's entry; tests put a stand-in there to play a
  // framework that fails before OnInit.
  using StartupFn = void (*)(zazadurad::GameMain* logic);
  void RunLogicThread(StartupFn startup = &zazadurad::GameMain::Startup);

  bool IsReady() const { return ready_.load(std::memory_order_acquire); }
  bool InitFailed() const { return initFailed_.load(std::memory_order_acquire); }
  // UI thread, after starting the logic thread: polls every `poll` until the
  // object is ready or its start has failed.
  StartResult WaitUntilReady(std::chrono::milliseconds poll = kReadyPoll) const;

  // ---- functions for windows (UI thread)
  // Queues the request (null is ignored); the queue owns it from now on.
  void PushRequest(zazadurad::Packet* request);
  // True when the server connection exists and is connected.
  bool IsConnected();
  // One attempt to open the server connection at the configured address
  // (existing connection: returned unchanged, true). Blocks for the attempt.
  bool ConnectServer();
  // Queues the request when connected, releases it otherwise.
  void SendIfConnected(zazadurad::Packet* request);
  // Connects first when needed; false (request released) when that fails.
  // Otherwise queues the request if connected, else releases it, and is true.
  bool ConnectAndSend(zazadurad::Packet* request);

  // Requests waiting for the next pass (tests and diagnostics).
  std::size_t QueuedRequests();

 private:
  LogicMain();
  ~LogicMain() override;

  bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

  std::atomic<bool> ready_{false};
  std::atomic<bool> initFailed_{false};
  std::atomic<INotifyTarget*> notifyTarget_{nullptr};
  // Written before the logic thread starts, read by OnInit on it.
  std::string settingsFile_;

  std::mutex queueLock_;
  std::vector<zazadurad::Packet*> outgoing_;  // owned requests, oldest first; guarded by queueLock_
};

}  // namespace client

#include "client/logic_main.h"

#include <exception>
#include <thread>

#include "client/client_settings.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/socket_mgr.h"
#include "zazadurad/wake_signal.h"

namespace client {

namespace {

constexpr char kUpdateFunction[] = "LogicMain::Update";
constexpr char kSendFailed[] = "请求发送失败:%s";

// Builds the object during static initialisation, as the framework expects
// of its logic object, whether or not anything calls Instance before main.
[[maybe_unused]] LogicMain& g_logicAtStart = LogicMain::Instance();

}  // namespace

LogicMain& LogicMain::Instance() {
  static LogicMain instance;
  return instance;
}

LogicMain::LogicMain() : settingsFile_(kClientSettingsFile) {
  // The destructor releases requests still queued, which goes through the
  // pool: making sure the pool exists first makes it outlive this object at
  // process exit (statics are destroyed in reverse order of construction).
  zazadurad::MemoryMgr::Instance();
  // Update only sends what PushRequest queued, and PushRequest wakes the
  // loop: an idle client's logic thread may sleep until a socket, a timer or
  // the UI thread has something for it.
  waitLimitMs_.store(zazadurad::SocketMgr::kWaitForever, std::memory_order_relaxed);
}

LogicMain::~LogicMain() {
  // Requests pushed after the last pass were never sent; they are still ours.
  std::lock_guard<std::mutex> hold(queueLock_);
  for (zazadurad::Packet* request : outgoing_) delete request;
  outgoing_.clear();
}

bool LogicMain::OnInit() {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    outgoing_.reserve(kQueueReserve);
  }
  LoadClientSettings(settingsFile_);
  ready_.store(true, std::memory_order_release);
  Post(WM_LOGIC_READY, 0, 0);
  return true;
}

void LogicMain::OnShutdown() {}

void LogicMain::Update() {
  zazadurad::SocketMgr& sockets = zazadurad::SocketMgr::Instance();
  std::lock_guard<std::mutex> hold(queueLock_);
  for (zazadurad::Packet* request : outgoing_) {
    zazadurad::SocketEx* server = sockets.FindSocket(zazadurad::SocketMgr::kServerKey);
    try {
      // Without a connected server connection this logs its own warning and
      // sends nothing; the request is dropped all the same, never retried.
      sockets.SendPacket(request, server);
    } catch (const std::exception& error) {
      // An encoding failure (a request too large for one frame). Nothing may
      // escape the logic thread, and the rest of the queue still gets its turn.
      zazadurad::LogMgr::LogError(__FILE__, __LINE__, kUpdateFunction, kSendFailed, error.what());
    }
    delete request;
  }
  outgoing_.clear();  // keeps the capacity
}

bool LogicMain::ReleasesPackets() { return false; }

void LogicMain::OnExit() {}

void LogicMain::OnDisconnect(zazadurad::SocketEx*) { Post(WM_LOGIC_DISCONNECTED, 0, 0); }

void LogicMain::OnPacket(zazadurad::Packet* packet) {
  if (packet == nullptr) return;
  // The connection it came on lives on this thread and may be destroyed any
  // moment after the post; the windows must not reach it through the packet.
  packet->source = nullptr;
  // An accepted post hands the packet to the UI thread: from here on this
  // thread must not touch it. A refused one leaves it ours to release.
  if (!Post(WM_LOGIC_PACKET, packet->id, PacketToLParam(packet))) delete packet;
}

bool LogicMain::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  INotifyTarget* target = notifyTarget_.load(std::memory_order_acquire);
  return target != nullptr && target->Post(message, wParam, lParam);
}

void LogicMain::RunLogicThread(StartupFn startup) {
  startup(this);
  if (!ready_.load(std::memory_order_acquire)) {
    initFailed_.store(true, std::memory_order_release);
    stopped_.store(true, std::memory_order_release);
  }
}

LogicMain::StartResult LogicMain::WaitUntilReady(std::chrono::milliseconds poll) const {
  for (;;) {
    if (IsReady()) return StartResult::Ready;
    if (InitFailed()) return StartResult::Failed;
    std::this_thread::sleep_for(poll);
  }
}

void LogicMain::PushRequest(zazadurad::Packet* request) {
  if (request == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    outgoing_.push_back(request);
  }
  zazadurad::WakeSignal::Instance().Wake();
}

bool LogicMain::IsConnected() {
  return zazadurad::SocketMgr::Instance().IsConnected(zazadurad::SocketMgr::kServerKey);
}

bool LogicMain::ConnectServer() {
  const ClientSettings& settings = ClientSettings::Instance();
  // The pointer only says whether a connection came back; off the logic
  // thread it must not be dereferenced.
  return zazadurad::SocketMgr::Instance().Connect(settings.serverIp.c_str(), settings.serverPort, -1) != nullptr;
}

void LogicMain::SendIfConnected(zazadurad::Packet* request) {
  if (IsConnected()) {
    PushRequest(request);
  } else {
    delete request;
  }
}

bool LogicMain::ConnectAndSend(zazadurad::Packet* request) {
  if (!IsConnected() && !ConnectServer()) {
    delete request;
    return false;
  }
  // A connection registered but no longer connected also counts as a
  // successful ConnectServer; the request then has nowhere to go.
  SendIfConnected(request);
  return true;
}

std::size_t LogicMain::QueuedRequests() {
  std::lock_guard<std::mutex> hold(queueLock_);
  return outgoing_.size();
}

}  // namespace client

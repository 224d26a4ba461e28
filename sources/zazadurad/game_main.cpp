#include "zazadurad/game_main.h"

#include <event2/event.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "zazadurad/console_mgr.h"
#include "zazadurad/database_mgr.h"
#include "zazadurad/event_mgr.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/socket_mgr.h"
#include "zazadurad/thread_pool.h"
#include "zazadurad/timer_mgr.h"
#include "zazadurad/wake_signal.h"

namespace zazadurad {

namespace {

constexpr char kFunction[] = "GameMain::Startup";
constexpr char kBanner[] = "===========================================================================";
constexpr char kStarting[] = "正在初始化服务器";
constexpr char kStarted[] = "服务器初始化成功";
constexpr char kStopping[] = "正在关闭服务器";
constexpr char kMemoryFailed[] = "内存管理器初始化失败!";
constexpr char kTimerFailed[] = "Timer管理器初始化失败!";
constexpr char kEventFailed[] = "事件管理器初始化失败!";
constexpr char kPacketFailed[] = "数据包管理器初始化失败!";
constexpr char kAsyncFailed[] = "异步管理器初始化失败!";
constexpr char kDateTimeFailed[] = "日期时间管事器初始化失败!";
constexpr char kLogicFailed[] = "GameMain初始化失败!";
constexpr char kNoEventBase[] = "事件循环创建失败!";
constexpr char kHelpName[] = "help";
constexpr char kHelpText[] = "help: Prints this help text.";
constexpr char kQuestionName[] = "?";
constexpr char kQuestionText[] = "?: Prints this help text.";

// How long the event-base step of a pass may wait for something to do: up
// to the next interval or calendar timer and the logic object's own limit;
// not at all when the logic object asks for no yield, a stop is pending or
// messages wait for dispatch (held back by the fair share, or queued by the
// logic thread itself; not those of connections the logic object holds). Work handed over by other threads ends the wait
// through the WakeSignal.
std::uint32_t PassWaitMs(GameMain* logic, std::uint32_t limit, bool yield) {
  if (!yield || logic->IsStopping() || PacketMgr::Instance().DispatchableCount() != 0) return 0;
  std::uint64_t wait = limit;
  wait = std::min(wait, TimerMgr::Instance().MsUntilNext(TimerMgr::NowMs()));
  wait = std::min(wait, DateTimeMgr::Instance().MsUntilNext());
  return static_cast<std::uint32_t>(wait);
}

// Event id raised by NotifyListeners.
constexpr std::int32_t kNotifyEventId = 2;

#define STARTUP_INFO(text) LogMgr::LogInfo(__FILE__, __LINE__, kFunction, "%s", text)
#define STARTUP_ERROR(text) LogMgr::LogError(__FILE__, __LINE__, kFunction, "%s", text)

}  // namespace

std::atomic<GameMain*> GameMain::logic_{nullptr};

GameMain::GameMain() {
  GameMain* expected = nullptr;
  logic_.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
}

GameMain::~GameMain() {
  GameMain* expected = this;
  logic_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void GameMain::Stop() {
  stopRequested_.store(true, std::memory_order_release);
  WakeSignal::Instance().Wake();
}

bool GameMain::IsStopping() { return stopRequested_.load(std::memory_order_acquire); }

bool GameMain::IsStopped() { return stopped_.load(std::memory_order_acquire); }

void GameMain::NotifyListeners(std::uint32_t argument) {
  EventMgr& events = EventMgr::Instance();
  FrameworkEvent& scratch = events.ScratchEvent();
  scratch = FrameworkEvent{kNotifyEventId, {argument, 0, 0, 0}};
  events.CallListenerSync(&scratch);
}

void GameMain::OnRawPacket(const std::uint8_t*, std::uint32_t, std::uint8_t, std::uint8_t, bool&) {}

void GameMain::Startup(GameMain* logic) {
  if (!logic) return;
  logic_.store(logic, std::memory_order_release);

  // ---- initialisation
  STARTUP_INFO(kBanner);
  STARTUP_INFO(kStarting);
  if (!MemoryMgr::Instance().Init()) {
    STARTUP_ERROR(kMemoryFailed);
    return;
  }
  DatabaseMgr::Instance();
  if (!TimerMgr::Instance().Init()) {
    STARTUP_ERROR(kTimerFailed);
    return;
  }
  if (!EventMgr::Instance().Init()) {
    STARTUP_ERROR(kEventFailed);
    return;
  }
  if (!PacketMgr::Instance().Init()) {
    STARTUP_ERROR(kPacketFailed);
    return;
  }
  SocketMgr& sockets = SocketMgr::Instance();
  sockets.SetEventBase(event_base_new());
  if (!sockets.EventBase()) STARTUP_ERROR(kNoEventBase);  // the loop then skips the socket step
  // A failed start releases nothing it has initialised, with one exception:
  // from here on the socket manager answers other threads only through this
  // thread's passes, so a Connect, Listen or close made after a failed start
  // would wait for a pass that never comes. Letting go of the base closes
  // whatever OnInit opened, wakes callers already waiting with a failure and
  // makes later calls run inline (and fail cleanly, without a base).
  const auto abandonSockets = [&sockets] { sockets.SetEventBase(nullptr); };
  if (!AsyncMgr::Instance().Init()) {
    STARTUP_ERROR(kAsyncFailed);
    abandonSockets();
    return;
  }
  if (!DateTimeMgr::Instance().Init()) {
    STARTUP_ERROR(kDateTimeFailed);
    abandonSockets();
    return;
  }
  ConsoleMgr& console = ConsoleMgr::Instance();
  console.RegisterCommand(kHelpName, &ConsoleMgr::HelpHandler, kHelpText);
  console.RegisterCommand(kQuestionName, &ConsoleMgr::HelpHandler, kQuestionText);
  if (!logic->OnInit()) {
    STARTUP_ERROR(kLogicFailed);
    abandonSockets();
    return;
  }
  STARTUP_INFO(kStarted);
  STARTUP_INFO(kBanner);

  // ---- main loop
  bool firstPass = true;
  while (!logic->IsStopping()) {
    TimerMgr::Instance().Update();
    EventMgr::Instance().Update();
    // The pass's one look at the sockets is also where it waits for work, in
    // place of a fixed sleep at the end of the pass before: a record is read
    // the moment it arrives, and an idle loop sleeps until its next timer.
    // The first pass runs through without waiting, as it did without sleeping.
    const bool yield = !firstPass && logic->yield_.load(std::memory_order_relaxed);
    firstPass = false;
    if (sockets.EventBase()) {
      sockets.RunEventBase(PassWaitMs(logic, logic->waitLimitMs_.load(std::memory_order_relaxed), yield));
    } else if (yield) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DateTimeMgr::Instance().Update();
    PacketMgr::Instance().Update();
    console.Update();
    logic->Update();
  }

  // ---- shutdown
  std::fputs("\n\n", stdout);
  std::fflush(stdout);
  STARTUP_INFO(kStopping);
  logic->OnShutdown();
  DateTimeMgr::Instance().Release();
  AsyncMgr::Instance().Release();
  sockets.Release();
  PacketMgr::Instance().Release();
  EventMgr::Instance().Release();
  TimerMgr::Instance().Release();
  DatabaseMgr::Instance().Release();
  MemoryMgr::Instance().Release();
  logic->OnExit();
  logic->stopped_.store(true, std::memory_order_release);
}

}  // namespace zazadurad

// Startup on a logic thread of its own, stopped from the test's thread, as the
// desktop shell runs it.
// Each test runs in its own process (ctest): a whole run releases process-wide
// managers, closing the memory pool for the rest of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/log_capture.h"
#include "support/test_logic.h"
#include "zazadurad/console_mgr.h"
#include "zazadurad/event_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/socket_mgr.h"
#include "zazadurad/timer_mgr.h"

using namespace zazadurad;

namespace {

// Keeps every packet, and queues one on its first pass, as the receive path
// would; the packet reaches OnPacket on the next pass.
class KeepingLogic : public testsupport::TestLogic {
 public:
  std::atomic<int> deleted{0};
  std::atomic<Packet*> handed{nullptr};
  void Update() override {
    if (updates.fetch_add(1) == 0) PacketMgr::Instance().Enqueue(new testsupport::CountedPacket(&deleted));
  }
  void OnPacket(Packet* packet) override { handed.store(packet); }
};

// A logic object that puts no limit on the loop's wait, as the client's
// does: only a timer, a socket or a hand-over from another thread runs a pass.
class WaitingLogic : public testsupport::TestLogic {
 public:
  std::atomic<int> events{0};
  std::atomic<int> lines{0};
  std::atomic<int> timerFired{0};
  std::uint32_t timerMs = 0;  // set before the start: a one-shot timer from OnInit
  WaitingLogic() { waitLimitMs_.store(SocketMgr::kWaitForever); }
  bool OnInit() override {
    EventMgr::Instance().AddListener(9, &WaitingLogic::OnEvent, this);
    ConsoleMgr::Instance().RegisterCommand("count", &WaitingLogic::OnLine, "count", this);
    if (timerMs != 0) TimerMgr::Instance().AddTimer(timerMs, false, &WaitingLogic::OnTimer, this);
    return TestLogic::OnInit();
  }
  static void OnEvent(void* target, const FrameworkEvent&) { static_cast<WaitingLogic*>(target)->events.fetch_add(1); }
  static void OnLine(const char*, void* user) { static_cast<WaitingLogic*>(user)->lines.fetch_add(1); }
  static void OnTimer(void* target, std::uint32_t, std::uint32_t, std::uint64_t*) {
    static_cast<WaitingLogic*>(target)->timerFired.fetch_add(1);
  }
};

template <typename Done>
bool WaitFor(Done done) {
  // A guard against a hang; the loop reaches each state within milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(GameMainThread, RunsPassesUntilStoppedFromAnotherThread) {
  testsupport::LogCapture::Install();
  KeepingLogic logic;
  logic.releases = false;
  std::thread logicThread([&logic] { GameMain::Startup(&logic); });

  ASSERT_TRUE(WaitFor([&] { return logic.handed.load() != nullptr; }));
  // Posted from this thread, delivered on the logic thread's next pass.
  ASSERT_TRUE(WaitFor([&] { return logic.updates.load() > 2; }));
  EventMgr::Instance().PostEvent(9, 1);
  ConsoleMgr::Instance().QueueLine("nothing-registered-under-this");
  EXPECT_FALSE(logic.IsStopped());
  logic.Stop();
  ASSERT_TRUE(WaitFor([&] { return logic.IsStopped(); }));
  logicThread.join();

  EXPECT_GE(logic.asked.load(), 2);
  EXPECT_EQ(logic.deleted.load(), 0);  // the framework never deletes a kept packet
  EXPECT_TRUE(MemoryMgr::Instance().IsClosed());
  delete logic.handed.load();  // the UI's late release goes to the system allocator
  EXPECT_EQ(logic.deleted.load(), 1);
}

// Nothing due and nothing handed over: the loop sleeps instead of passing
// every millisecond; each hand-over from another thread wakes it at once (a
// missing wake-up would leave it asleep until the guard gives up).
TEST(GameMainThread, IdleLoopSleepsUntilAnEventALineOrAStopWakesIt) {
  testsupport::LogCapture::Install();
  WaitingLogic logic;
  std::thread logicThread([&logic] { GameMain::Startup(&logic); });
  ASSERT_TRUE(WaitFor([&] { return logic.updates.load() > 0; }));

  const int before = logic.updates.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(logic.updates.load() - before, 2);  // the fixed sleep made about 300

  EventMgr::Instance().PostEvent(9, 1);
  EXPECT_TRUE(WaitFor([&] { return logic.events.load() == 1; }));
  ConsoleMgr::Instance().QueueLine("count");
  EXPECT_TRUE(WaitFor([&] { return logic.lines.load() == 1; }));
  logic.Stop();
  ASSERT_TRUE(WaitFor([&] { return logic.IsStopped(); }));
  logicThread.join();
}

TEST(GameMainThread, WaitEndsWhenTheNextTimerIsDue) {
  testsupport::LogCapture::Install();
  WaitingLogic logic;
  logic.timerMs = 50;
  std::thread logicThread([&logic] { GameMain::Startup(&logic); });
  EXPECT_TRUE(WaitFor([&] { return logic.timerFired.load() == 1; }));
  logic.Stop();
  ASSERT_TRUE(WaitFor([&] { return logic.IsStopped(); }));
  logicThread.join();
}

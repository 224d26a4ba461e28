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

// Each test runs in its own process (ctest): Startup initialises and releases
// process-wide managers (a failed start leaves most of them initialised) and
// installs the one logic object.
#include "zazadurad/game_main.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_logic.h"
#include "zazadurad/event_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/socket_mgr.h"
#include "zazadurad/thread_pool.h"

using testsupport::CountedPacket;
using testsupport::LogCapture;
using testsupport::TestLogic;
using namespace zazadurad;

namespace {

const std::string kBanner(75, '=');

// Worker thread ids differ from run to run.
std::vector<std::string> WithoutThreadIds(std::vector<std::string> lines) {
  for (std::string& line : lines) line = std::regex_replace(line, std::regex("PID:[0-9]+$"), "PID:N");
  return lines;
}

}  // namespace

TEST(GameMainStartup, StopBeforeTheLoopRunsTheWholeSequenceWithoutAPass) {
  LogCapture* log = LogCapture::Install();
  TestLogic logic;
  EXPECT_EQ(GameMain::Logic(), &logic);
  std::atomic<int> deleted{0};
  PacketMgr::Instance().Enqueue(new CountedPacket(&deleted));  // still queued at shutdown
  logic.Stop();
  EXPECT_TRUE(logic.IsStopping());
  EXPECT_FALSE(logic.IsStopped());

  ::testing::internal::CaptureStdout();
  GameMain::Startup(&logic);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, "\n\n");
  EXPECT_EQ(WithoutThreadIds(log->Texts()), (std::vector<std::string>{
                                                "[I] " + kBanner,
                                                "[I] 正在初始化服务器",
                                                "[I] 服务器初始化成功",
                                                "[I] " + kBanner,
                                                "[I] 正在关闭服务器",
                                                "[I] 从空闲线程队列退出!PID:N",
                                                "[I] 从空闲线程队列退出!PID:N",
                                                "[I] 从空闲线程队列退出!PID:N",
                                                "[I] 从空闲线程队列退出!PID:N",
                                            }));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(log->Functions()[i], "GameMain::Startup");
  EXPECT_EQ(logic.Calls(), (std::vector<std::string>{"OnInit", "OnShutdown", "OnExit"}));
  EXPECT_EQ(logic.updates.load(), 0);
  EXPECT_EQ(logic.asked.load(), 0);
  EXPECT_FALSE(logic.stoppedAtShutdown);
  EXPECT_FALSE(logic.stoppedAtExit);  // the stopped flag is the very last step
  EXPECT_TRUE(logic.IsStopped());
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(PacketMgr::Instance().QueueSize(), 0u);
  EXPECT_EQ(PacketMgr::Instance().ParseStream(), nullptr);
  EXPECT_EQ(SocketMgr::Instance().EventBase(), nullptr);
  EXPECT_EQ(AsyncMgr::Instance().Pool(), nullptr);
  EXPECT_TRUE(MemoryMgr::Instance().IsClosed());
}

TEST(GameMainStartup, FailingOnInitLogsAndReleasesNothingButTheEventBase) {
  LogCapture* log = LogCapture::Install();
  TestLogic logic;
  logic.initResult = false;
  GameMain::Startup(&logic);
  EXPECT_EQ(log->Texts(), (std::vector<std::string>{"[I] " + kBanner, "[I] 正在初始化服务器", "[E] GameMain初始化失败!"}));
  EXPECT_EQ(log->Functions().back(), "GameMain::Startup");
  EXPECT_EQ(logic.Calls(), (std::vector<std::string>{"OnInit"}));
  EXPECT_FALSE(logic.IsStopped());
  // The socket manager lets go of its base, so that no thread waits for passes
  // of a loop that never runs.
  EXPECT_EQ(SocketMgr::Instance().EventBase(), nullptr);
  EXPECT_NE(AsyncMgr::Instance().Pool(), nullptr);
  EXPECT_NE(PacketMgr::Instance().ParseStream(), nullptr);
  EXPECT_FALSE(MemoryMgr::Instance().IsClosed());
  // Process exit frees what is left (the pool's workers stop in AsyncMgr's destructor).
}

TEST(PacketDispatch, ReleasingLogicGetsEachPacketDeletedRightAfterOnPacket) {
  TestLogic logic;
  logic.releases = true;
  MemoryMgr::Instance().Init();
  PacketMgr& packets = PacketMgr::Instance();
  packets.Init();
  std::atomic<int> deleted{0};
  packets.Enqueue(new CountedPacket(&deleted));
  packets.Enqueue(new CountedPacket(&deleted));
  packets.Update();
  EXPECT_EQ(logic.ReceivedPackets().size(), 2u);
  EXPECT_EQ(deleted.load(), 2);
  EXPECT_EQ(packets.CurrentPacket(), nullptr);
  EXPECT_EQ(logic.asked.load(), 1);  // asked once per pass
  packets.Update();                  // an empty pass still asks once
  EXPECT_EQ(logic.asked.load(), 2);
  packets.Release();
  MemoryMgr::Instance().Release();
}

TEST(PacketDispatch, KeepingLogicOwnsThePacketsHandedToIt) {
  TestLogic logic;
  logic.releases = false;
  MemoryMgr::Instance().Init();
  PacketMgr& packets = PacketMgr::Instance();
  packets.Init();
  std::atomic<int> deleted{0};
  packets.Enqueue(new CountedPacket(&deleted));
  packets.Update();
  ASSERT_EQ(logic.ReceivedPackets().size(), 1u);
  EXPECT_EQ(deleted.load(), 0);
  packets.Release();  // must not delete a packet already handed over
  EXPECT_EQ(deleted.load(), 0);
  MemoryMgr::Instance().Release();
  delete logic.ReceivedPackets()[0].packet;  // after the pool closed: straight to the system allocator
  EXPECT_EQ(deleted.load(), 1);
}

TEST(GameMain, NotifyListenersRaisesEventTwoAtOnce) {
  TestLogic logic;
  MemoryMgr::Instance().Init();
  EventMgr::Instance().Init();
  static std::vector<std::uint32_t> seen;
  EventMgr::Instance().AddListener(2, [](void*, const FrameworkEvent& e) {
    seen.insert(seen.end(), {e.param[0], e.param[1], e.param[2], e.param[3]});
  }, nullptr);
  logic.NotifyListeners(0xDEADBEEF);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0xDEADBEEF, 0, 0, 0}));
  bool keep = true;
  logic.OnRawPacket(nullptr, 0, 0, 0, keep);
  EXPECT_TRUE(keep);
  EventMgr::Instance().Release();
  MemoryMgr::Instance().Release();
}

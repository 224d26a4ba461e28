// The connection table used from two threads: one thread connects, tests and
// closes while the logic thread (running Startup) sends and receives. Run
// under ThreadSanitizer too.
#include <atomic>

#include "net_test_util.h"

using namespace nettest;

TEST(NetStress, ConnectTestAndCloseFromAnotherThreadWhileTheLogicThreadWorks) {
  LogCapture* log = LogCapture::Install();
  constexpr std::int32_t kListenKey = 7;
  constexpr int kRounds = 60;
  std::atomic<std::uint16_t> port{0};
  std::atomic<int> sent{0};
  std::atomic<int> echoed{0};

  TestLogic logic;
  SocketMgr& sockets = SocketMgr::Instance();
  logic.onInit = [&] {
    if (!sockets.Listen("127.0.0.1", 0, kListenKey)) return false;
    port = sockets.ListenPort(kListenKey);
    return true;
  };
  logic.onUpdate = [&] {
    if (SocketEx* client = sockets.FindSocket(1)) {
      ValueMessage ping(static_cast<std::uint32_t>(sent.load()));
      if (sockets.SendPacket(&ping, client) != 0) ++sent;
    }
  };
  logic.onPacket = [&](Packet* packet) {
    if (packet->source == nullptr) return;
    if (packet->source->connType == SocketEx::kAccepted) {
      sockets.SendPacket(packet, packet->source);  // echo
    } else {
      ++echoed;
    }
  };
  std::thread logicThread([&] { zazadurad::GameMain::Startup(&logic); });
  ASSERT_TRUE(Eventually([&] { return port.load() != 0; }, [] {}));

  int connects = 0;
  for (int round = 0; round < kRounds; ++round) {
    SocketEx* s = sockets.Connect("127.0.0.1", port.load(), -1);
    if (s == nullptr) continue;
    ++connects;
    EXPECT_TRUE(sockets.IsConnected(1));
    EXPECT_NE(sockets.FindSocket(1), nullptr);
    const int before = echoed.load();
    Eventually([&] { return echoed.load() > before; }, [] {}, std::chrono::seconds(5));
    sockets.CloseListenOrConnect(1);
    EXPECT_FALSE(sockets.IsConnected(1));
    EXPECT_EQ(sockets.FindSocket(1), nullptr);
  }
  logic.Stop();
  logicThread.join();

  EXPECT_EQ(connects, kRounds);
  EXPECT_GT(echoed.load(), 0);
  // Each round closes the client (asked here) and its accepted peer (seen by
  // the event callback or closed at shutdown); Release closes the listener.
  EXPECT_EQ(logic.Disconnects().size(), static_cast<std::size_t>(2 * connects + 1));
  EXPECT_EQ(log->Count('E', "远程服务器连接失败，等待重连！127.0.0.1:" + std::to_string(port.load())), 0);
}

// The connection table used from two threads: one thread connects, tests and
// closes while the logic thread (running Startup) sends and receives; callers
// waiting for a logic thread that lets go. Run under ThreadSanitizer too.
// Each test runs in its own process (ctest): Startup initialises and releases
// process-wide managers, and a failed start leaves most of them initialised.
#include <atomic>
#include <memory>
#include <string>

#include "net_test_util.h"

using namespace nettest;

namespace {

// Runs a call on a thread of its own. Finished waits for it with a guard
// against hanging; a call that never returns is left behind with its own
// state, so that the test fails instead of hanging.
class GuardedCall {
 public:
  explicit GuardedCall(std::function<bool()> call) : state_(std::make_shared<State>()) {
    thread_ = std::thread([call = std::move(call), state = state_] {
      state->result.store(call());
      state->done.store(true);
    });
  }
  ~GuardedCall() {
    if (thread_.joinable()) thread_.detach();
  }
  bool Finished() {
    if (!Eventually([this] { return state_->done.load(); }, [] {})) return false;
    thread_.join();
    return true;
  }
  bool Result() const { return state_->result.load(); }

 private:
  struct State {
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

std::string ConnectError(std::uint16_t port) {
  return "远程服务器连接失败，等待重连！127.0.0.1:" + std::to_string(port);
}

}  // namespace

TEST(NetThreads, ConnectFromAnotherThreadAfterAFailedStartFailsInsteadOfWaiting) {
  LogCapture* log = LogCapture::Install();
  RawListener listener;
  TestLogic logic;
  logic.onInit = [] { return false; };
  // The logic thread stays alive after Startup has returned, so that the
  // caller below cannot be given its thread id again.
  std::atomic<bool> returned{false};
  std::atomic<bool> mayExit{false};
  std::thread logicThread([&] {
    zazadurad::GameMain::Startup(&logic);
    returned = true;
    while (!mayExit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  struct JoinAtEnd {
    std::atomic<bool>& mayExit;
    std::thread& thread;
    ~JoinAtEnd() {
      mayExit = true;
      thread.join();
    }
  } joinAtEnd{mayExit, logicThread};
  ASSERT_TRUE(Eventually([&] { return returned.load(); }, [] {}));
  EXPECT_FALSE(logic.IsStopped());
  EXPECT_EQ(SocketMgr::Instance().EventBase(), nullptr);

  const std::uint16_t port = listener.port();
  GuardedCall connect([port] { return SocketMgr::Instance().Connect("127.0.0.1", port, -1) == nullptr; });
  ASSERT_TRUE(connect.Finished()) << "Connect still waits for the logic thread";
  EXPECT_TRUE(connect.Result()) << "no connection without an event base";
  EXPECT_EQ(log->Count('E', ConnectError(listener.port())), 1);
  // The TCP connection the attempt made is closed again.
  RawSocket accepted = listener.Accept();
  ASSERT_TRUE(accepted.valid());
  const timeval guard{20, 0};  // against hanging on a connection left open
  ASSERT_EQ(0, ::setsockopt(accepted.fd(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard));
  std::uint8_t byte;
  EXPECT_EQ(::recv(accepted.fd(), &byte, 1, 0), 0);
}

// The test's thread is the logic thread here; it lets go while another
// thread's command waits for it.
class NetHandOver : public NetFixture {
 protected:
  void WaitUntilQueued() {
    ASSERT_TRUE(Eventually([] { return SocketMgr::Instance().QueuedCommands() == 1; }, [] {}));
  }
};

TEST_F(NetHandOver, CallersWaitingWhenTheLogicThreadLetsGoAreWokenWithAFailure) {
  SocketMgr& sockets = SocketMgr::Instance();
  const std::uint16_t port = listener.port();
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the call failed as it should
    std::string line;
    std::function<void()> letGo;
  };
  const Case cases[] = {
      {"connect, Release", [port] { return SocketMgr::Instance().Connect("127.0.0.1", port, -1) == nullptr; },
       ConnectError(port), [&] { sockets.Release(); }},
      {"listen, no event base", [] { return !SocketMgr::Instance().Listen("127.0.0.1", 0, 7); },
       "监听端口失败！127.0.0.1:0", [&] { sockets.SetEventBase(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sockets.EventBase() == nullptr) sockets.SetEventBase(event_base_new());
    log->Clear();
    GuardedCall call(c.call);
    WaitUntilQueued();
    c.letGo();
    ASSERT_TRUE(call.Finished()) << "the caller still waits";
    EXPECT_TRUE(call.Result());
    EXPECT_EQ(sockets.QueuedCommands(), 0u);
    EXPECT_EQ(log->Count('E', c.line), 1);
    EXPECT_EQ(sockets.FindSocket(1), nullptr);
    EXPECT_EQ(sockets.FindSocket(7), nullptr);
  }
  EXPECT_TRUE(logic.Disconnects().empty()) << "nothing was registered";
}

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

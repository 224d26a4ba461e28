// Listening and accepted connections of the socket manager, against the
// framework's own client connection and against raw peers.
// Each test runs in its own process (ctest): the socket manager is a process-wide
// singleton whose accept pause a test changes, and one test lowers the
// descriptor limit.
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <string>

#include "net_test_util.h"

using namespace nettest;

namespace {

constexpr std::int32_t kListenKey = 7;

class Listen : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    ASSERT_TRUE(sockets.Listen("127.0.0.1", 0, kListenKey));
    port = sockets.ListenPort(kListenKey);
    ASSERT_NE(port, 0);
  }
  SocketEx* AcceptOne() {
    EXPECT_TRUE(PumpUntil([&] { return sockets.AcceptedSockets().size() == 1; }));
    return sockets.AcceptedSockets().empty() ? nullptr : sockets.AcceptedSockets()[0];
  }

  // Takes every descriptor the process may open, so that accept fails, and
  // connects `raw` to the listener; the first accept error is logged.
  void ExhaustDescriptorsAndConnect(RawSocket& raw) {
    // The sanitizers need a pipe to check a dynamic type they have not seen
    // yet; every type the accept-error path uses is met here first, while
    // descriptors are still to be had.
    ZLOG_ERROR("%s", "priming");
    EXPECT_EQ(log->CountLevel('E'), 1);
    EXPECT_EQ(sockets.FindSocket(kListenKey)->connType, SocketEx::kListening);
    log->Clear();
    rlimit limit{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    savedLimit = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));
    limited = true;
    for (int fd; (fd = ::dup(raw.fd())) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in a = Loopback(port);
    ASSERT_EQ(0, ::connect(raw.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_TRUE(PumpUntil([&] { return log->CountLevel('E') >= 1; }));
  }
  void RestoreDescriptors() {
    for (int fd : fillers) ::close(fd);
    fillers.clear();
    if (limited) ::setrlimit(RLIMIT_NOFILE, &savedLimit);
    limited = false;
  }
  void TearDown() override {
    RestoreDescriptors();
    NetFixture::TearDown();
  }

  SocketMgr& sockets = SocketMgr::Instance();
  std::uint16_t port = 0;
  std::vector<int> fillers;
  rlimit savedLimit{};
  bool limited = false;
};

}  // namespace

TEST_F(Listen, ClientAndAcceptedConnectionTalkBothWays) {
  SocketEx* client = sockets.Connect("127.0.0.1", port, -1);
  ASSERT_NE(client, nullptr);
  SocketEx* accepted = AcceptOne();
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->connType, SocketEx::kAccepted);
  EXPECT_EQ(accepted->sendCipher.key, zazadurad::kSeedQ.key);
  EXPECT_EQ(accepted->recvCipher.key, zazadurad::kSeedP.key);
  EXPECT_STREQ(accepted->peerHost, "127.0.0.1");
  EXPECT_EQ(sockets.FindAccepted(accepted->fd), accepted);
  // Small frames leave at once on both ends (no Nagle hold-back).
  for (const SocketEx* end : {client, accepted}) {
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(0, ::getsockopt(end->fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size));
    EXPECT_NE(noDelay, 0);
  }

  for (std::uint32_t i = 1; i <= 3; ++i) {
    ValueMessage up(100 + i);
    ValueMessage down(200 + i);
    ASSERT_EQ(sockets.SendPacket(&up, client), 12u);
    ASSERT_EQ(sockets.SendPacket(&down, accepted), 12u);
  }
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 6; }));
  std::vector<std::uint32_t> atServer, atClient;
  for (const TestLogic::Received& r : logic.ReceivedPackets()) {
    (r.source == accepted ? atServer : atClient).push_back(r.value);
    EXPECT_TRUE(r.source == accepted || r.source == client);
  }
  EXPECT_EQ(atServer, (std::vector<std::uint32_t>{101, 102, 103}));
  EXPECT_EQ(atClient, (std::vector<std::uint32_t>{201, 202, 203}));
}

TEST_F(Listen, CloseAcceptTellsTheLogicObjectAndThePeerSeesIt) {
  RawSocket raw = RawConnect(port);
  SocketEx* accepted = AcceptOne();
  ASSERT_NE(accepted, nullptr);
  sockets.CloseAccept(accepted);
  ASSERT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_EQ(logic.Disconnects()[0], accepted);
  EXPECT_TRUE(sockets.AcceptedSockets().empty());
  std::uint8_t byte;
  EXPECT_EQ(::recv(raw.fd(), &byte, 1, 0), 0);
  EXPECT_NE(sockets.FindSocket(kListenKey), nullptr) << "the listener stays";
}

TEST_F(Listen, AcceptedConnectionClosesOnPeerCloseAndOnBrokenStream) {
  RawSocket quiet = RawConnect(port);
  RawSocket noisy = RawConnect(port);
  ASSERT_TRUE(PumpUntil([&] { return sockets.AcceptedSockets().size() == 2; }));
  // An accepted connection receives with pair P: a frame under the wrong key
  // has a bad magic.
  PeerCipher wrong = PeerCipher::Q();
  noisy.Send(wrong.Seal(ValueFrame(1)));
  quiet.Close();
  ASSERT_TRUE(PassUntil([&] { return logic.Disconnects().size() == 2; }));
  EXPECT_TRUE(sockets.AcceptedSockets().empty());
  EXPECT_TRUE(logic.ReceivedPackets().empty());
}

TEST_F(Listen, ReleaseClosesEveryKindOfConnection) {
  SocketEx* listening = sockets.FindSocket(kListenKey);
  SocketEx* client = sockets.Connect("127.0.0.1", port, -1);
  SocketEx* accepted = AcceptOne();
  ASSERT_NE(accepted, nullptr);
  sockets.Release();
  std::vector<SocketEx*> closed = logic.Disconnects();
  ASSERT_EQ(closed.size(), 3u);
  for (SocketEx* s : {listening, client, accepted}) {
    EXPECT_EQ(std::count(closed.begin(), closed.end(), s), 1);
  }
  EXPECT_EQ(sockets.EventBase(), nullptr);
}

TEST_F(Listen, ListeningTwiceUnderOneKeyFails) {
  EXPECT_FALSE(sockets.Listen("127.0.0.1", 0, kListenKey));
  EXPECT_EQ(log->Count('E', "连接键已被占用！Key:7"), 1);
  EXPECT_FALSE(sockets.Listen("not-an-address", 0, 8));
  EXPECT_EQ(log->Count('E', "监听端口失败！not-an-address:0"), 1);
  EXPECT_EQ(sockets.FindSocket(8), nullptr);
  EXPECT_EQ(sockets.ListenPort(8), 0);
  EXPECT_FALSE(sockets.Listen("127.0.0.1", port, 9)) << "the port is taken";
}

TEST_F(Listen, ListenerRestsWhenDescriptorsRunOut) {
  // A rest far longer than the test, so that no pass can end it: a listener
  // left enabled would fail again on every pass, a resting one stays quiet.
  sockets.SetAcceptPause(std::chrono::hours(1));
  RawSocket raw(::socket(AF_INET, SOCK_STREAM, 0));
  ExhaustDescriptorsAndConnect(raw);
  for (int i = 0; i < 50; ++i) PumpOnly();
  EXPECT_EQ(log->CountLevel('E'), 1);
  EXPECT_TRUE(sockets.AcceptedSockets().empty());
}

TEST_F(Listen, ListenerResumesAfterItsRest) {
  RawSocket raw(::socket(AF_INET, SOCK_STREAM, 0));
  ExhaustDescriptorsAndConnect(raw);
  RestoreDescriptors();
  ASSERT_TRUE(PumpUntil([&] { return sockets.AcceptedSockets().size() == 1; }));
}

// ---- pointers that outlive their connection

TEST_F(Listen, ClosingAPointerWhoseConnectionIsGoneDoesNothing) {
  SocketEx* client = sockets.Connect("127.0.0.1", port, -1);
  ASSERT_NE(client, nullptr);
  SocketEx* accepted = AcceptOne();
  ASSERT_NE(accepted, nullptr);
  sockets.CloseAccept(accepted);
  sockets.CloseListenOrConnect(SocketMgr::kServerKey);
  ASSERT_EQ(logic.Disconnects().size(), 2u);
  // Both objects are destroyed: the close operations must not read them.
  for (SocketEx* gone : {client, accepted}) {
    sockets.CloseSocketEx(gone);
    sockets.CloseAccept(gone);
  }
  EXPECT_EQ(logic.Disconnects().size(), 2u);
  EXPECT_NE(sockets.FindSocket(kListenKey), nullptr);
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(Listen, ReleaseSurvivesAnOnDisconnectThatClosesTheOthers) {
  SocketEx* client = sockets.Connect("127.0.0.1", port, -1);
  ASSERT_NE(client, nullptr);
  RawSocket raw = RawConnect(port);
  ASSERT_TRUE(PumpUntil([&] { return sockets.AcceptedSockets().size() == 2; }));
  std::vector<SocketEx*> all = sockets.AcceptedSockets();
  all.push_back(client);
  all.push_back(sockets.FindSocket(kListenKey));
  // Whichever connection Release closes first takes every other one with it,
  // so the rest of Release's own list points at destroyed objects.
  bool first = true;
  logic.onDisconnect = [&](SocketEx* closing) {
    if (!first) return;
    first = false;
    for (SocketEx* other : all) {
      if (other != closing) sockets.CloseSocketEx(other);
    }
  };
  sockets.Release();
  std::vector<SocketEx*> closed = logic.Disconnects();
  ASSERT_EQ(closed.size(), all.size());
  for (SocketEx* s : all) EXPECT_EQ(std::count(closed.begin(), closed.end(), s), 1);
  EXPECT_EQ(sockets.FindSocket(kListenKey), nullptr);
  EXPECT_TRUE(sockets.AcceptedSockets().empty());
}

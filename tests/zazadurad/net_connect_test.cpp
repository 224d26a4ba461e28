// Connect, the table and the close operations of the socket manager.
// Each test runs in its own process (ctest): the socket manager is a process-wide
// singleton, and one test shortens its connect timeout for good.
#include <sys/resource.h>

#include <stdexcept>
#include <string>

#include "net_test_util.h"

using namespace nettest;

namespace {

std::string ConnectError(const std::string& host, int port) {
  return "远程服务器连接失败，等待重连！" + host + ":" + std::to_string(port);
}

class ConnectTest : public NetFixture {
 protected:
  SocketMgr& sockets = SocketMgr::Instance();
};

}  // namespace

// An outgoing connection is stored under key 1 and seeded the opposite way to a fresh SocketEx: it
// sends with pair P and receives with pair Q, both at step 1. This pairs with an accepting peer,
// which receives with P.
TEST_F(ConnectTest, SuccessRegistersKeyOneWithReseededCiphers) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sockets.FindSocket(1), s);
  EXPECT_TRUE(sockets.IsConnected(1));
  EXPECT_EQ(s->connType, SocketEx::kOutgoing);
  EXPECT_EQ(s->connKey, 1);
  EXPECT_EQ(s->connected.load(), 1);
  EXPECT_STREQ(s->peerHost, "127.0.0.1");
  EXPECT_EQ(s->peerPort, listener.port());
  EXPECT_NE(s->bev, nullptr);
  EXPECT_EQ(s->sendCipher.key, zazadurad::kSeedP.key);
  EXPECT_EQ(s->sendCipher.base, zazadurad::kSeedP.base);
  EXPECT_EQ(s->recvCipher.key, zazadurad::kSeedQ.key);
  EXPECT_EQ(s->recvCipher.base, zazadurad::kSeedQ.base);
  EXPECT_EQ(s->sendCipher.count, 1u);
  EXPECT_EQ(s->recvCipher.count, 1u);
  EXPECT_EQ(s->sendCipher.multiplier, 11000u);
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ConnectTest, RegisteredKeyOneIsReturnedWithoutAnAttempt) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  // While key 1 is registered, Connect returns that entry whatever the host, port or retry count,
  // without looking at connected or trying again.
  s->connected.store(0);  // even a connection marked down is returned as it is
  EXPECT_EQ(sockets.Connect("", 0, -1), s);
  EXPECT_EQ(sockets.Connect("127.0.0.1", ClosedPort().port(), 3), s);
  EXPECT_TRUE(log->Lines().empty());
  s->connected.store(1);
}

TEST_F(ConnectTest, FailedAttemptLogsOnceAndReturnsNull) {
  const ClosedPort refusing;
  const std::uint16_t closed = refusing.port();
  struct Case {
    const char* host;
    std::uint16_t port;
    std::string line;
  };
  // The failures come from a refused port, an empty host, port 0, a name rather than a dotted
  // address, and the broadcast address; each logs the same single line.
  const Case cases[] = {
      {"127.0.0.1", closed, ConnectError("127.0.0.1", closed)},
      {"", 4000, ConnectError("", 4000)},
      {"127.0.0.1", 0, ConnectError("127.0.0.1", 0)},
      {"localhost", 4000, ConnectError("localhost", 4000)},  // dotted addresses only
      {"255.255.255.255", 4000, ConnectError("255.255.255.255", 4000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log->Clear();
    EXPECT_EQ(sockets.Connect(c.host, c.port, -1), nullptr);
    EXPECT_EQ(log->Count('E', c.line), 1);
    EXPECT_EQ(log->Lines().size(), 1u);
    EXPECT_EQ(sockets.FindSocket(1), nullptr);
  }
  // A null host also gives null; its log output is not checked.
  EXPECT_EQ(sockets.Connect(nullptr, 4000, -1), nullptr);
}

TEST_F(ConnectTest, RetryTwoMakesThreeAttempts) {
  const ClosedPort refusing;
  const std::uint16_t closed = refusing.port();
  // The retry count is the number of attempts after the first, so 2 gives three refused attempts
  // and three lines, while -1 gives one.
  EXPECT_EQ(sockets.Connect("127.0.0.1", closed, 2), nullptr);
  EXPECT_EQ(log->Count('E', ConnectError("127.0.0.1", closed)), 3);
  EXPECT_EQ(sockets.FindSocket(1), nullptr);
}

TEST_F(ConnectTest, AttemptToAPeerThatNeverAnswersIsBounded) {
  // A listen queue that is full drops further handshakes, like a host that
  // never answers: the attempt must give up after its bound.
  RawListener full(/*backlog=*/0);
  std::vector<RawSocket> fillers;
  for (int i = 0; i < 4; ++i) {
    RawSocket f(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_in a = Loopback(full.port());
    ::connect(f.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(std::move(f));
  }
  // 300 ms bounds the single attempt, which then fails and logs once.
  sockets.SetConnectTimeout(std::chrono::milliseconds(300));
  EXPECT_EQ(sockets.Connect("127.0.0.1", full.port(), -1), nullptr);
  EXPECT_EQ(log->Count('E', ConnectError("127.0.0.1", full.port())), 1);
}

// ---- close

TEST_F(ConnectTest, CloseByKeyCallsOnDisconnectOnceBeforeTearDown) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  // Closing an unregistered key does nothing. Closing key 1 calls the disconnect handler once with
  // the SocketEx, removes the entry and closes the socket, so a second close finds nothing.
  sockets.CloseListenOrConnect(2);
  EXPECT_TRUE(logic.Disconnects().empty()) << "key 2 is not registered";
  EXPECT_EQ(sockets.FindSocket(1), s);

  sockets.CloseListenOrConnect(1);
  ASSERT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_EQ(logic.Disconnects()[0], s);
  EXPECT_EQ(sockets.FindSocket(1), nullptr);
  EXPECT_FALSE(sockets.IsConnected(1));
  sockets.CloseListenOrConnect(1);
  EXPECT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_TRUE(log->Lines().empty());

  // The peer sees the close.
  std::uint8_t byte;
  // recv returning 0 means the peer read end-of-stream.
  EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);
}

TEST_F(ConnectTest, UnrecognisedTypeIsLoggedAndTheConnectionStays) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  s->connType = 7;
  // CloseSocketEx goes by connType; an unknown type is logged and nothing is closed or removed.
  sockets.CloseSocketEx(s);
  EXPECT_EQ(log->Count('E', "无法识别的连接类型!Type:7"), 1);
  EXPECT_EQ(sockets.FindSocket(1), s);
  EXPECT_TRUE(logic.Disconnects().empty());
  s->connType = SocketEx::kOutgoing;
  // A null pointer is ignored and the entry stays.
  sockets.CloseSocketEx(nullptr);
  EXPECT_EQ(sockets.FindSocket(1), s);
}

TEST_F(ConnectTest, WrongTypeInATableRaisesTheTypeGuard) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  s->connType = SocketEx::kAccepted;
  // CloseListenOrConnect throws when the entry under the key has a type it does not close, here
  // kAccepted, and leaves the entry in place.
  try {
    sockets.CloseListenOrConnect(1);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[CloseListenOrConnect]不支持关闭此类型的Socket!");
  }
  EXPECT_EQ(sockets.FindSocket(1), s);
  s->connType = SocketEx::kOutgoing;
}

TEST_F(ConnectTest, ReleaseClosesTheConnectionAndFreesTheBase) {
  SocketEx* s = ConnectToPeer();
  ASSERT_NE(s, nullptr);
  // Release closes the connection through the disconnect handler and drops the event base, after
  // which Connect fails and logs the usual line.
  sockets.Release();
  ASSERT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_EQ(logic.Disconnects()[0], s);
  EXPECT_EQ(sockets.EventBase(), nullptr);
  EXPECT_EQ(sockets.FindSocket(1), nullptr);
  // Without an event base a connection cannot be wired: the attempt fails.
  EXPECT_EQ(sockets.Connect("127.0.0.1", listener.port(), -1), nullptr);
  EXPECT_EQ(log->Count('E', ConnectError("127.0.0.1", listener.port())), 1);
}

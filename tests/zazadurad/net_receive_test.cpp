// The receive path over loopback: the peer is a raw socket of the test that
// scrambles with its own copy of the schedule.
#include <string>

#include "net_test_util.h"

using namespace nettest;
using zazadurad::PacketMgr;

namespace {

class Receive : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
  }
  // Sends plain frames, each scrambled with the peer's next key.
  void PeerSends(std::initializer_list<Bytes> frames) {
    Bytes wire;
    for (const Bytes& f : frames) {
      const Bytes sealed = peerSend.Seal(f);
      wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    peer.Send(wire);
  }
  PacketMgr& packets = PacketMgr::Instance();
  SocketEx* client = nullptr;
};

constexpr const char* kNoCreator = "协议数据包结构体对象创建失败!ID：31487";
constexpr const char* kTooShort = "协议数据包长度不足，已丢弃!ID：31233";

}  // namespace

TEST_F(Receive, FrameArrivingOneByteAtATimeCompletesOnce) {
  const Bytes wire = peerSend.Seal(ValueFrame(0xA1B2C3D4));
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    peer.Send({wire[i]});
    ASSERT_TRUE(PumpUntil([&] { return client->recvBuffer.writePos == i + 1; })) << "byte " << i;
    EXPECT_EQ(packets.QueueSize(), 0u) << "prefix of " << i + 1 << " bytes must need more";
    EXPECT_EQ(client->recvCipher.count, 1u);
    EXPECT_EQ(client->recvBuffer.readPos, 0u);
  }
  peer.Send({wire.back()});
  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 1; }));
  EXPECT_EQ(client->recvCipher.count, 2u);
  EXPECT_EQ(client->recvBuffer.writePos, 0u);
  Pass();
  ASSERT_EQ(logic.ReceivedPackets().size(), 1u);
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 0xA1B2C3D4u);
  EXPECT_EQ(logic.ReceivedPackets()[0].source, client);
}

TEST_F(Receive, TwoAndAHalfFramesInOneRead) {
  const Bytes first = peerSend.Seal(ValueFrame(1));
  const Bytes second = peerSend.Seal(ValueFrame(2));
  const Bytes third = peerSend.Seal(ValueFrame(3));
  const Bytes half(third.begin(), third.begin() + 6);
  peer.Send(Join({first, second, half}));

  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 2; }));
  EXPECT_EQ(client->recvCipher.count, 3u);
  EXPECT_EQ(client->recvBuffer.readPos, 0u);
  ASSERT_EQ(client->recvBuffer.writePos, half.size());
  EXPECT_EQ(0, std::memcmp(client->recvBuffer.data, half.data(), half.size()))
      << "the half frame moves to the front, still scrambled";

  peer.Send(Bytes(third.begin() + 6, third.end()));
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 3; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(Receive, MessagesReachOnPacketInArrivalOrder) {
  PeerSends({ValueFrame(10), ValueFrame(20)});
  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 2; }));
  PeerSends({ValueFrame(30), ValueFrame(40), ValueFrame(50)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 5; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{10, 20, 30, 40, 50}));
}

TEST_F(Receive, FrameLongerThanItsLayoutIgnoresTheSurplus) {
  PeerSends({Frame(kValueId, {0, 0, 0, 77, 9, 9, 9}), ValueFrame(78)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 2; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{77, 78}));
}

TEST_F(Receive, PeerClosingGivesOneDisconnect) {
  peer.Close();
  ASSERT_TRUE(PassUntil([&] { return !logic.Disconnects().empty(); }));
  for (int i = 0; i < 20; ++i) Pass();
  ASSERT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_EQ(logic.Disconnects()[0], client);
  EXPECT_EQ(SocketMgr::Instance().FindSocket(1), nullptr);
  EXPECT_FALSE(SocketMgr::Instance().IsConnected(1));
}

// ---- frames that are skipped, the stream goes on

TEST_F(Receive, IdWithoutCreatorIsLoggedAndSkipped) {
  PeerSends({Frame(kUnknownId, {1, 2, 3}), ValueFrame(5)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 1; }));
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 5u);
  EXPECT_EQ(log->Count('E', kNoCreator), 1);
  EXPECT_EQ(client->recvCipher.count, 3u);
}

TEST_F(Receive, SkippedFramesAreLoggedSparinglyPerConnection) {
  struct Case {
    const char* name;
    Bytes frame;
    std::string each;
    std::string summary1000;
    std::string summary2000;
  };
  const Case cases[] = {
      {"no creator", Frame(kUnknownId, {1, 2, 3}), kNoCreator,
       "同一连接已丢弃无法识别的协议数据包1000个!最近ID：31487",
       "同一连接已丢弃无法识别的协议数据包2000个!最近ID：31487"},
      {"body too short", Frame(kValueId, {0xAA, 0xBB}), kTooShort,
       "同一连接已丢弃长度不足的协议数据包1000个!最近ID：31233",
       "同一连接已丢弃长度不足的协议数据包2000个!最近ID：31233"},
  };
  std::uint32_t marker = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    Bytes wire;
    for (int i = 0; i < 2001; ++i) {
      const Bytes sealed = peerSend.Seal(c.frame);
      wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    peer.Send(wire);
    PeerSends({ValueFrame(++marker)});
    ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == marker; }));
    EXPECT_EQ(log->Count('E', c.each), 3);
    EXPECT_EQ(log->Count('E', c.summary1000), 1);
    EXPECT_EQ(log->Count('E', c.summary2000), 1);
    EXPECT_EQ(log->Lines().size(), 5u);
  }
  EXPECT_TRUE(logic.Disconnects().empty()) << "skipped frames never close the connection";

  // A new connection starts its own counts.
  SocketMgr::Instance().CloseListenOrConnect(SocketMgr::kServerKey);
  peer.Close();
  peerSend = PeerCipher::Q();
  client = ConnectToPeer();
  ASSERT_NE(client, nullptr);
  log->Clear();
  PeerSends({cases[0].frame, ValueFrame(++marker)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == marker; }));
  EXPECT_EQ(log->Count('E', kNoCreator), 1);
}

TEST_F(Receive, OnRawPacketClearingKeepDropsSilently) {
  PeerSends({ValueFrame(1, /*tag1=*/1), ValueFrame(2)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 1; }));
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 2u);
  ASSERT_EQ(logic.RawFrames().size(), 2u);
  EXPECT_EQ(logic.RawFrames()[0], ValueFrame(1, 1)) << "the hook sees the whole unscrambled frame";
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(Receive, BodyShorterThanItsLayoutIsSkipped) {
  PeerSends({Frame(kValueId, {0xAA, 0xBB}), ValueFrame(6)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 1; }));
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 6u);
  EXPECT_EQ(log->Count('E', kTooShort), 1);
  EXPECT_TRUE(logic.Disconnects().empty());
  EXPECT_EQ(SocketMgr::Instance().FindSocket(1), client);
}

// ---- broken streams

TEST_F(Receive, BrokenHeaderClosesTheConnection) {
  struct Case {
    const char* name;
    Bytes frame;
  };
  const Case cases[] = {
      {"bad magic", Frame(kValueId, {0, 0, 0, 1}, 0, 0, /*magic=*/0x7811)},
      {"length 7", Frame(kValueId, {0, 0, 0, 1}, 0, 0, 0x7810, /*length=*/7)},
      {"length 2049", Frame(kValueId, {0, 0, 0, 1}, 0, 0, 0x7810, /*length=*/2049)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (SocketMgr::Instance().FindSocket(1) == nullptr) {
      peer.Close();
      peerSend = PeerCipher::Q();
      client = ConnectToPeer();
      ASSERT_NE(client, nullptr);
    }
    const std::size_t before = logic.Disconnects().size();
    // A good frame ahead of the broken one in the same read stays queued.
    PeerSends({ValueFrame(100), c.frame});
    ASSERT_TRUE(PumpUntil([&] { return logic.Disconnects().size() == before + 1; }));
    ASSERT_EQ(packets.QueueSize(), 1u);
    EXPECT_EQ(packets.Queued(0)->source, nullptr) << "no message may point at a destroyed connection";
    EXPECT_EQ(logic.Disconnects().back(), client);
    EXPECT_EQ(SocketMgr::Instance().FindSocket(1), nullptr);
    Pass();
    ASSERT_FALSE(logic.ReceivedPackets().empty());
    EXPECT_EQ(logic.ReceivedPackets().back().value, 100u);
    EXPECT_EQ(logic.Disconnects().size(), before + 1);
  }
}

// The send path over loopback: frames are read back by the test's raw peer and
// unscrambled with the peer's own copy of the schedule.
#include "net_test_util.h"
#include "zazadurad/encoded_frames.h"

using namespace nettest;

namespace {

// These lines are matched exactly against the captured warnings and errors.
constexpr const char* kNoConnectionOrPacket = "无连接或连接已断开或无效数据包!";
constexpr const char* kNoConnection = "无连接或连接已断开!";
constexpr const char* kTooLarge = "协议数据包编码失败，超出发送缓冲区!ID：31234";

// A message that encodes to more than a frame can hold.
class HugeMessage : public Packet {
 public:
  HugeMessage() : Packet(0x7A02) {}
  // Writes 600 × 4 = 2400 body bytes after the base fields. SendPacket refuses this with
  // kTooLarge.
  void Serialize(zazadurad::PacketStream& stream, bool reading) override {
    Packet::Serialize(stream, reading);
    for (int i = 0; i < 600; ++i) stream.WriteU32(0x01020304);
  }
};

// PeerReceives calls Pass between reads of the raw peer, so the client's event base gets to write
// its output.
class Send : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
  }
  Bytes PeerReceives(std::size_t n) { return peer.Receive(n, [this] { Pass(); }); }
  SocketMgr& sockets = SocketMgr::Instance();
  SocketEx* client = nullptr;
};

}  // namespace

TEST_F(Send, PingFrameUnscramblesToItsHeader) {
  Packet ping(kPingId);
  // A ping is one 8-byte frame. Sending it moves the send cipher from 1 to 2.
  EXPECT_EQ(sockets.SendPacket(&ping, client), 8u);
  Bytes wire = PeerReceives(8);
  ASSERT_EQ(wire.size(), 8u);
  peerRecv.Apply(wire.data(), wire.size());
  EXPECT_EQ(wire, (Bytes{0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00}));
  EXPECT_EQ(client->sendCipher.count, 2u);
}

TEST_F(Send, ConsecutiveFramesUseKeysBeforeAndAfterOneAdvance) {
  Packet ping(kPingId);
  ValueMessage value(0x11223344);
  ASSERT_EQ(sockets.SendPacket(&ping, client), 8u);
  ASSERT_EQ(sockets.SendPacket(&value, client), 12u);
  const Bytes wire = PeerReceives(20);
  ASSERT_EQ(wire.size(), 20u);
  // Low bytes of the first two keys of pair P.
  EXPECT_EQ(wire[0], 0x78 ^ 0x17);
  // Both the first and the last byte of each frame carry the same key, so the key advances once
  // per frame, not once per byte.
  EXPECT_EQ(wire[7], 0x00 ^ 0x17);
  EXPECT_EQ(wire[8], 0x78 ^ 0x34);
  EXPECT_EQ(wire[19], 0x44 ^ 0x34);
}

TEST_F(Send, SharedFramesLeaveAsOneSendPacketPerMessageWould) {
  Packet ping(kPingId);
  ValueMessage one(0x11223344);
  ValueMessage two(0x55667788);
  zazadurad::EncodedFrames frames;
  ASSERT_TRUE(frames.Add(one));
  ASSERT_TRUE(frames.Add(ping));
  ASSERT_TRUE(frames.Add(two));
  // A frame first, so that the shared bytes meet a cipher that has moved on.
  ASSERT_EQ(sockets.SendPacket(&ping, client), 8u);
  // The shared frames (12 + 8 + 12 = 32 bytes) use one key each: the count goes 2 → 5. The peer
  // must see the same bytes as sealing ping, one, ping and two in turn with a fresh P.
  ASSERT_EQ(sockets.SendFrames(frames, client), 32u);
  EXPECT_EQ(client->sendCipher.count, 5u);

  PeerCipher expectedCipher = PeerCipher::P();
  Bytes expected;
  for (const Bytes& frame : {Frame(kPingId), ValueFrame(0x11223344), Frame(kPingId), ValueFrame(0x55667788)}) {
    const Bytes sealed = expectedCipher.Seal(frame);
    expected.insert(expected.end(), sealed.begin(), sealed.end());
  }
  EXPECT_EQ(PeerReceives(expected.size()), expected);
  // The test requires the shared buffer to stay unscrambled after the send.
  EXPECT_EQ(Bytes(frames.Bytes(), frames.Bytes() + 12), ValueFrame(0x11223344))
      << "the shared bytes stay plain for the next connection";

  log->Clear();
  // A null connection gives 0 and one warning. An empty set of frames gives 0 and leaves the
  // cipher count at 5.
  EXPECT_EQ(sockets.SendFrames(frames, nullptr), 0u);
  EXPECT_EQ(log->Count('W', kNoConnection), 1);
  EXPECT_EQ(sockets.SendFrames(zazadurad::EncodedFrames{}, client), 0u);
  EXPECT_EQ(client->sendCipher.count, 5u);
}

TEST_F(Send, PendingOutputCountsBytesLibeventHasNotWritten) {
  Packet ping(kPingId);
  ASSERT_EQ(sockets.SendPacket(&ping, client), 8u);
  // SendPacket only queues the bytes. Pumping the event base drains them to 0, and a null
  // connection reports 0.
  EXPECT_EQ(sockets.PendingOutput(client), 8u) << "bytes leave only in the next event-base pass";
  ASSERT_TRUE(PumpUntil([&] { return sockets.PendingOutput(client) == 0; }));
  EXPECT_EQ(sockets.PendingOutput(nullptr), 0u);
}

// ---- refusals

TEST_F(Send, NothingIsSentWithoutConnectionOrMessage) {
  // A null connection and a null message both give 0 and the same single warning. The raw-bytes
  // overload with no connection logs the other warning instead.
  Packet ping(kPingId);
  struct Case {
    const char* name;
    Packet* packet;
    SocketEx* socket;
  };
  const Case cases[] = {
      {"no connection", &ping, nullptr},
      {"no message", nullptr, client},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    EXPECT_EQ(sockets.SendPacket(c.packet, c.socket), 0u);
    EXPECT_EQ(log->Count('W', kNoConnectionOrPacket), 1);
    EXPECT_EQ(log->Lines().size(), 1u);
  }
  log->Clear();
  std::uint8_t bytes[8] = {};
  EXPECT_EQ(sockets.SendPacket(bytes, 8, nullptr), 0u);
  EXPECT_EQ(log->Count('W', kNoConnection), 1);
  EXPECT_EQ(client->sendCipher.count, 1u) << "a refused send leaves the cipher alone";
}

TEST_F(Send, SendAfterCloseReturnsZeroWithTheWarning) {
  // After the close, FindSocket(1) returns null, so the send fails in the same way as the
  // no-connection case.
  sockets.CloseListenOrConnect(1);
  Packet ping(kPingId);
  EXPECT_EQ(sockets.SendPacket(&ping, sockets.FindSocket(1)), 0u);
  EXPECT_EQ(log->Count('W', kNoConnectionOrPacket), 1);
}

TEST_F(Send, OversizedMessageReturnsZeroAndTheConnectionGoesOn) {
  HugeMessage huge;
  // The refused message leaves the cipher count at 1. The next ping therefore unscrambles with the
  // peer's first key, which shows no byte of the big message reached the peer ahead of it.
  EXPECT_EQ(sockets.SendPacket(&huge, client), 0u);
  EXPECT_EQ(log->Count('E', kTooLarge), 1);
  EXPECT_EQ(client->sendCipher.count, 1u);

  Packet ping(kPingId);
  ASSERT_EQ(sockets.SendPacket(&ping, client), 8u);
  Bytes wire = PeerReceives(8);
  peerRecv.Apply(wire.data(), wire.size());
  EXPECT_EQ(wire, (Bytes{0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00})) << "nothing of the big one went out";
}

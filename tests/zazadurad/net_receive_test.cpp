// The receive path over loopback: the peer is a raw socket of the test that
// scrambles with its own copy of the schedule.
#include <string>

#include "net_test_util.h"

using namespace nettest;
using zazadurad::PacketMgr;

namespace {

// Each test starts with one client connection to the test's raw peer. The peer scrambles with
// peerSend, so every frame the peer sends must be sealed in the same order the client unscrambles
// it.
class Receive : public NetFixture {
 protected:
  void SetUp() override {
    // An ASSERT failure in SetUp stops the test body from running, so later tests never use a null
    // client.
    NetFixture::SetUp();
    client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
  }
  // Sends plain frames, each scrambled with the peer's next key.
  void PeerSends(std::initializer_list<Bytes> frames) {
    // All sealed frames are joined and sent with one peer.Send, so the client may see several
    // frames in one read. Each Seal moves peerSend to its next key, in the order of the list.
    Bytes wire;
    for (const Bytes& f : frames) {
      const Bytes sealed = peerSend.Seal(f);
      wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    peer.Send(wire);
  }
  // The packet manager is process-wide. Tests read its queue to see frames that have been cut but
  // not yet handed to the logic, and they change its bounds and share.
  PacketMgr& packets = PacketMgr::Instance();
  SocketEx* client = nullptr;
};

// These lines are compared exactly, text and all, against what LogCapture recorded.
constexpr const char* kNoCreator = "协议数据包结构体对象创建失败!ID：31487";
constexpr const char* kTooShort = "协议数据包长度不足，已丢弃!ID：31233";

}  // namespace

// Sends every byte but the last one at a time. Each prefix grows writePos by one, leaves readPos
// at 0, queues nothing and leaves recvCipher.count at 1. Only the last byte completes the frame:
// the count goes to 2 and the buffer empties.
TEST_F(Receive, FrameArrivingOneByteAtATimeCompletesOnce) {
  const Bytes wire = peerSend.Seal(ValueFrame(0xA1B2C3D4));
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    peer.Send({wire[i]});
    // Waiting for writePos to reach i + 1 ensures each byte is read before the next is sent.
    // Otherwise several bytes could arrive in one read, and the one-byte steps would go untested.
    ASSERT_TRUE(PumpUntil([&] { return client->recvBuffer.writePos == i + 1; })) << "byte " << i;
    EXPECT_EQ(packets.QueueSize(), 0u) << "prefix of " << i + 1 << " bytes must need more";
    EXPECT_EQ(client->recvCipher.count, 1u);
    EXPECT_EQ(client->recvBuffer.readPos, 0u);
  }
  peer.Send({wire.back()});
  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 1; }));
  EXPECT_EQ(client->recvCipher.count, 2u);
  EXPECT_EQ(client->recvBuffer.writePos, 0u);
  // Pass hands queued messages to the logic, which records the value and the source connection of
  // each.
  Pass();
  ASSERT_EQ(logic.ReceivedPackets().size(), 1u);
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 0xA1B2C3D4u);
  EXPECT_EQ(logic.ReceivedPackets()[0].source, client);
}

// Two whole frames and 6 bytes of a third arrive in one write. The cipher goes from 1 to 3 for the
// two whole frames; the 6 bytes stay behind.
TEST_F(Receive, TwoAndAHalfFramesInOneRead) {
  const Bytes first = peerSend.Seal(ValueFrame(1));
  const Bytes second = peerSend.Seal(ValueFrame(2));
  const Bytes third = peerSend.Seal(ValueFrame(3));
  // Six bytes are fewer than the 12 of a value frame, so the third frame cannot be cut yet.
  const Bytes half(third.begin(), third.begin() + 6);
  peer.Send(Join({first, second, half}));

  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 2; }));
  EXPECT_EQ(client->recvCipher.count, 3u);
  EXPECT_EQ(client->recvBuffer.readPos, 0u);
  ASSERT_EQ(client->recvBuffer.writePos, half.size());
  // The bytes still equal the sealed ones, so a partial frame is not unscrambled before it
  // completes. The count stays 3 until then.
  EXPECT_EQ(0, std::memcmp(client->recvBuffer.data, half.data(), half.size()))
      << "the half frame moves to the front, still scrambled";

  peer.Send(Bytes(third.begin() + 6, third.end()));
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 3; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 2, 3}));
}

// The first two frames are already queued before the second send. The three later ones must follow
// them, so the queue keeps arrival order across reads.
TEST_F(Receive, MessagesReachOnPacketInArrivalOrder) {
  PeerSends({ValueFrame(10), ValueFrame(20)});
  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 2; }));
  PeerSends({ValueFrame(30), ValueFrame(40), ValueFrame(50)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 5; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{10, 20, 30, 40, 50}));
}

// The body has 7 bytes where the value layout reads 4. The first four bytes (0, 0, 0, 77) give 77,
// and the trailing 9s are dropped without disturbing the next frame.
TEST_F(Receive, FrameLongerThanItsLayoutIgnoresTheSurplus) {
  PeerSends({Frame(kValueId, {0, 0, 0, 77, 9, 9, 9}), ValueFrame(78)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 2; }));
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{77, 78}));
}

TEST_F(Receive, PeerClosingGivesOneDisconnect) {
  peer.Close();
  ASSERT_TRUE(PassUntil([&] { return !logic.Disconnects().empty(); }));
  // Twenty more passes show that the close is reported once and never again.
  for (int i = 0; i < 20; ++i) Pass();
  ASSERT_EQ(logic.Disconnects().size(), 1u);
  EXPECT_EQ(logic.Disconnects()[0], client);
  EXPECT_EQ(SocketMgr::Instance().FindSocket(1), nullptr);
  EXPECT_FALSE(SocketMgr::Instance().IsConnected(1));
}

// ---- frames that are skipped, the stream goes on

TEST_F(Receive, IdWithoutCreatorIsLoggedAndSkipped) {
  // The skipped frame still uses a key: the count ends at 3, one key for each of the two frames.
  // That is why the value frame after it unscrambles correctly.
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
  // ReceivedPackets grows across cases, so the running marker value is also the expected count.
  // The marker frame comes after the bad ones, and its arrival shows all 2001 were handled.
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
  // peerSend is replaced with PeerCipher::Q() before reconnecting, so the peer's keys start over
  // together with the new connection's.
  peer.Close();
  peerSend = PeerCipher::Q();
  client = ConnectToPeer();
  ASSERT_NE(client, nullptr);
  log->Clear();
  PeerSends({cases[0].frame, ValueFrame(++marker)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == marker; }));
  // Only one per-frame line appears, so the counts restarted with the new connection.
  EXPECT_EQ(log->Count('E', kNoCreator), 1);
}

// The frame with tag1 set is dropped without a log line, and only value 2 reaches OnPacket. The
// raw-frame hook still records both frames, and the first equals the plain ValueFrame(1, 1).
TEST_F(Receive, OnRawPacketClearingKeepDropsSilently) {
  PeerSends({ValueFrame(1, /*tag1=*/1), ValueFrame(2)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 1; }));
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 2u);
  ASSERT_EQ(logic.RawFrames().size(), 2u);
  EXPECT_EQ(logic.RawFrames()[0], ValueFrame(1, 1)) << "the hook sees the whole unscrambled frame";
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(Receive, BodyShorterThanItsLayoutIsSkipped) {
  // A 2-byte body is shorter than the 4 bytes a value needs. It is skipped with kTooShort, and the
  // connection stays registered under key 1.
  PeerSends({Frame(kValueId, {0xAA, 0xBB}), ValueFrame(6)});
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 1; }));
  EXPECT_EQ(logic.ReceivedPackets()[0].value, 6u);
  EXPECT_EQ(log->Count('E', kTooShort), 1);
  EXPECT_TRUE(logic.Disconnects().empty());
  EXPECT_EQ(SocketMgr::Instance().FindSocket(1), client);
}

// ---- broken streams

TEST_F(Receive, BrokenHeaderClosesTheConnection) {
  // Each case closes the connection, so from the second case on the loop reconnects and resets
  // peerSend first.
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
    // Disconnects accumulates across cases, so each case compares against its own starting count.
    const std::size_t before = logic.Disconnects().size();
    // A good frame ahead of the broken one in the same read stays queued.
    PeerSends({ValueFrame(100), c.frame});
    // PumpUntil does not dispatch. The good frame that came ahead of the broken one is therefore
    // still queued when the disconnect is seen.
    ASSERT_TRUE(PumpUntil([&] { return logic.Disconnects().size() == before + 1; }));
    ASSERT_EQ(packets.QueueSize(), 1u);
    // Closing the connection cleared the source of its queued message instead of removing the
    // message.
    EXPECT_EQ(packets.Queued(0)->source, nullptr) << "no message may point at a destroyed connection";
    EXPECT_EQ(logic.Disconnects().back(), client);
    EXPECT_EQ(SocketMgr::Instance().FindSocket(1), nullptr);
    // One Pass delivers value 100, and the disconnect count does not grow again.
    Pass();
    ASSERT_FALSE(logic.ReceivedPackets().empty());
    EXPECT_EQ(logic.ReceivedPackets().back().value, 100u);
    EXPECT_EQ(logic.Disconnects().size(), before + 1);
  }
}

// ---- bounded input and the per-pass share

namespace {

class BoundedReceive : public Receive {
 protected:
  // The bound and share are set back to their defaults because PacketMgr is process-wide, and the
  // values would otherwise carry over into later tests.
  void TearDown() override {
    packets.SetInputBound(PacketMgr::kDefaultMaxQueuedFrames, PacketMgr::kDefaultMaxQueuedBytes);
    packets.SetPassShare(0);
    Receive::TearDown();
  }
  // The peer's frames 1..n in one send.
  void PeerSendsValues(std::uint32_t first, std::uint32_t count) {
    Bytes wire;
    for (std::uint32_t v = first; v < first + count; ++v) {
      const Bytes sealed = peerSend.Seal(ValueFrame(v));
      wire.insert(wire.end(), sealed.begin(), sealed.end());
    }
    peer.Send(wire);
  }
  // Range(1, 40) yields 1 to 40, matching what PeerSendsValues(1, 40) sent.
  static std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = first; i < first + count; ++i) v.push_back(i);
    return v;
  }
};

}  // namespace

TEST_F(BoundedReceive, ReadingStopsAtTheBoundAndGoesOnAfterTheDispatch) {
  struct Case {
    const char* name;
    std::uint32_t frames;
    std::uint32_t bytes;
    std::size_t expectQueued;  // a value frame is 12 bytes
  };
  // By bytes: the totals after each frame are 12, 24 and 36. Only the third goes over 30, so 3
  // frames are queued.
  const Case cases[] = {
      {"by count", 5, 1 << 20, 5},
      {"by bytes", 1000, 30, 3},  // the third frame passes 30 bytes and stops the cutting
  };
  // next carries over between cases: the second case sends 41 to 80, and Range(1, next - 1) checks
  // all 80 values.
  std::uint32_t next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    packets.SetInputBound(c.frames, c.bytes);
    const std::uint32_t first = next;
    PeerSendsValues(first, 40);
    next += 40;
    ASSERT_TRUE(PumpUntil([&] { return packets.PausedConnections() == 1; }));
    // PumpOnly reads without dispatching, so these 20 passes show that a paused connection is not
    // cut further.
    for (int i = 0; i < 20; ++i) PumpOnly();
    EXPECT_EQ(packets.QueueSize(), c.expectQueued) << "nothing is cut past the bound";
    EXPECT_TRUE(client->readPaused);
    // Dispatching frees room under the bound, so reading resumes and the rest of the 40 frames
    // arrive.
    ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == next - 1; }));
    EXPECT_EQ(logic.Values(), Range(1, next - 1)) << "every frame arrives, in order";
    EXPECT_EQ(client->queuedFrames, 0u);
    EXPECT_EQ(client->queuedBytes, 0u);
  }
  EXPECT_TRUE(logic.Disconnects().empty());
}

TEST_F(BoundedReceive, StoppedConnectionThatBreaksIsClosedWhenItsTurnComes) {
  // With a bound of 2, reading pauses before the broken frame. The close happens only after
  // dispatch lets reading resume; values 1 to 3 arrive first, and the paused set drops the closed
  // connection.
  packets.SetInputBound(2, 1 << 20);
  PeerSends({ValueFrame(1), ValueFrame(2), ValueFrame(3), Frame(kValueId, {0, 0, 0, 4}, 0, 0, /*magic=*/0x7811)});
  ASSERT_TRUE(PumpUntil([&] { return packets.PausedConnections() == 1; }));
  ASSERT_TRUE(PassUntil([&] { return !logic.Disconnects().empty(); }));
  Pass();
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(packets.PausedConnections(), 0u) << "a closed connection is forgotten";
}

TEST_F(BoundedReceive, EachPassHandsOverAShareOfEveryConnection) {
  // A share of 3 lets each Update hand over at most 3 messages per connection, while messages
  // without a source are not limited.
  packets.SetPassShare(3);
  // Two connections of their own (never wired to libevent) and local messages.
  SocketEx a, b;
  // frameLength 12 is what Enqueue counts against the source: seven messages for a give 7 frames
  // and 7 × 12 = 84 bytes.
  const auto queue = [&](SocketEx* source, std::uint32_t value) {
    auto* m = new ValueMessage(value);
    m->source = source;
    m->frameLength = 12;
    packets.Enqueue(m);
  };
  for (std::uint32_t v = 1; v <= 7; ++v) queue(&a, v);
  queue(&b, 101);
  queue(nullptr, 900);
  queue(&b, 102);
  for (std::uint32_t v = 901; v <= 905; ++v) queue(nullptr, v);
  EXPECT_EQ(a.queuedFrames, 7u);
  EXPECT_EQ(a.queuedBytes, 84u);

  // The first Update delivers a's 1, 2 and 3, both of b's messages, and every sourceless message,
  // in their queue order. That leaves 4 of a's messages; the next two Updates deliver 4 to 6, then
  // 7.
  packets.Update();
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 2, 3, 101, 900, 102, 901, 902, 903, 904, 905}))
      << "messages without a connection are never held back";
  EXPECT_EQ(a.queuedFrames, 4u);
  packets.Update();
  packets.Update();
  EXPECT_EQ(logic.Values(),
            (std::vector<std::uint32_t>{1, 2, 3, 101, 900, 102, 901, 902, 903, 904, 905, 4, 5, 6, 7}));
  EXPECT_EQ(a.queuedFrames, 0u);
  EXPECT_EQ(a.queuedBytes, 0u);
  EXPECT_EQ(packets.QueueSize(), 0u);
}

TEST_F(BoundedReceive, HeldBackMessagesOfAClosedConnectionLoseTheirSource) {
  // A share of 1 spreads the three frames over three passes, so two are still held back when the
  // first handler closes the connection.
  packets.SetPassShare(1);
  PeerSends({ValueFrame(1), ValueFrame(2), ValueFrame(3)});
  ASSERT_TRUE(PumpUntil([&] { return packets.QueueSize() == 3; }));
  // The first message's handler closes the connection; the two held back
  // are still handed over later, without a source.
  logic.onPacket = [](Packet*) { SocketMgr::Instance().CloseListenOrConnect(SocketMgr::kServerKey); };
  Pass();
  logic.onPacket = nullptr;
  Pass();
  Pass();
  const auto received = logic.ReceivedPackets();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].source, client);
  EXPECT_EQ(received[1].source, nullptr);
  EXPECT_EQ(received[2].source, nullptr);
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 2, 3}));
}

// A hold (begun by the handler of an earlier message of the same pass, or
// between passes) keeps a connection's messages queued in order, counted
// against its bound and out of the dispatchable count, until it ends;
// others go on meanwhile. A connection destroyed while held is let go.
TEST_F(BoundedReceive, HeldConnectionKeepsItsMessagesInOrderUntilTheHoldEnds) {
  SocketEx a, b;
  const auto queue = [&](SocketEx* source, std::uint32_t value) {
    auto* m = new ValueMessage(value);
    m->source = source;
    m->frameLength = 12;
    packets.Enqueue(m);
  };
  queue(&a, 1);
  queue(&a, 2);
  queue(&b, 101);
  queue(&a, 3);
  // The hold starts while value 1 is being handled, so a's 2 and 3 stay queued in the same Update
  // while b's 101 goes through.
  logic.onPacket = [&](Packet* p) {
    if (p->source == &a) packets.HoldDispatch(&a, true);
  };
  packets.Update();
  logic.onPacket = nullptr;
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 101}));
  EXPECT_EQ(a.queuedFrames, 2u);
  EXPECT_EQ(packets.QueueSize(), 2u);
  EXPECT_EQ(packets.DispatchableCount(), 0u) << "held messages do not keep the loop from waiting";
  queue(&a, 4);
  queue(&b, 102);
  // The count of 1 is b's 102 alone; a's new message 4 joins the held ones.
  EXPECT_EQ(packets.DispatchableCount(), 1u);
  packets.Update();
  packets.Update();
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 101, 102}));
  EXPECT_EQ(a.queuedFrames, 3u);

  // Ending the hold makes a's 2, 3 and 4 dispatchable, and one Update delivers them in order.
  packets.HoldDispatch(&a, false);
  EXPECT_EQ(packets.DispatchableCount(), 3u);
  packets.Update();
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 101, 102, 2, 3, 4}));
  EXPECT_EQ(a.queuedFrames, 0u);

  queue(&a, 5);
  packets.HoldDispatch(&a, true);
  // Forgetting the source, as for a destroyed connection, clears the hold and the source. The
  // message is still delivered, with a null source.
  packets.ForgetSource(&a);
  EXPECT_FALSE(a.dispatchHeld);
  EXPECT_EQ(packets.DispatchableCount(), 1u);
  packets.Update();
  EXPECT_EQ(logic.Values(), (std::vector<std::uint32_t>{1, 101, 102, 2, 3, 4, 5}));
  EXPECT_EQ(logic.ReceivedPackets().back().source, nullptr);
}

// Held messages count against the bound: reading stops and the peer is held
// by TCP until the hold ends and the dispatch catches up; nothing is lost.
TEST_F(BoundedReceive, HeldConnectionStopsBeingReadAtItsBound) {
  // The hold starts before anything is sent. Four frames fill the bound and reading pauses, so
  // passes deliver nothing. After the hold ends, all 30 frames arrive in order.
  packets.SetInputBound(4, 1 << 20);
  packets.HoldDispatch(client, true);
  PeerSendsValues(1, 30);
  ASSERT_TRUE(PumpUntil([&] { return packets.PausedConnections() == 1; }));
  for (int i = 0; i < 20; ++i) Pass();
  EXPECT_TRUE(logic.ReceivedPackets().empty());
  EXPECT_EQ(packets.QueueSize(), 4u);
  EXPECT_TRUE(client->readPaused);
  packets.HoldDispatch(client, false);
  ASSERT_TRUE(PassUntil([&] { return logic.ReceivedPackets().size() == 30; }));
  EXPECT_EQ(logic.Values(), Range(1, 30));
}

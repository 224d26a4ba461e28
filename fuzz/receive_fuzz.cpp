// The receive path fed arbitrary bytes: the connection's libevent input is
// filled chunk by chunk and the framework's own read callback
// (PacketMgr::OnRead) moves the bytes through the connection's receive buffer,
// unscrambles, frames and decodes them; PacketMgr::Update then hands the
// messages to a logic object that releases them.
//
// Input: one mode byte, the stream's length (2 bytes, big-endian; cut to what
// is there), the stream, then the cut points: one byte each, the size of the
// next read less one (1 to 256 bytes); when they run out the rest of the
// stream arrives in one read.
//   mode bit 0 clear: the stream goes on the wire as it is (mostly broken
//                     streams: bad magic or length after a few bytes);
//   mode bit 0 set:   the stream is plain frames that the driver scrambles
//                     with the sender's key schedule, one key per frame as a
//                     peer would, so the fuzzer reaches the decoders.
//
// Checked besides the sanitizers, after every read against a walk over the
// whole stream: the receive cipher has stepped once per complete frame, the
// complete frames that decode have been queued (and are dispatched with their
// connection as source), and unless a bad header is complete everything
// libevent held was read and only the incomplete rest of a frame is left, at
// the front of the buffer.
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/messages.h"
#include "zazadurad/fsm.h"
#include "zazadurad/game_main.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/packet_stream.h"
#include "zazadurad/socket_ex.h"

namespace {

using zazadurad::FSM;
using zazadurad::Packet;
using zazadurad::PacketCreator;
using zazadurad::PacketMgr;
using zazadurad::PacketStream;
using zazadurad::SocketEx;

constexpr std::size_t kHeader = Packet::kHeaderSize;

std::uint16_t Big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Counts and releases what the receive path dispatches.
class CountingLogic : public zazadurad::GameMain {
 public:
  bool OnInit() override { return true; }
  void OnShutdown() override {}
  void Update() override {}
  bool ReleasesPackets() override { return true; }
  void OnExit() override {}
  void OnDisconnect(SocketEx*) override {}
  void OnPacket(Packet* packet) override {
    if (packet == nullptr) std::abort();
    if (packet->source != source) wrongSource = true;
    ++dispatched;
  }
  SocketEx* source = nullptr;
  std::size_t dispatched = 0;
  bool wrongSource = false;
};

// What the stream should give, worked out on the whole stream at once (plain
// bytes, after the driver's own unscrambling), independently of how it is cut.
struct Expected {
  std::vector<std::size_t> frameEnds;  // end offset of every complete frame, in order
  std::vector<bool> decodes;           // per complete frame: it decodes into a message
  std::size_t brokenAt = SIZE_MAX;     // offset of the first bad header, if any
};

bool Decodes(std::uint8_t* frame, std::size_t length) {
  Packet* p = PacketCreator::Instance().CreatePacket(Big16(frame + 4));
  if (p == nullptr) return false;
  PacketStream in = PacketStream::Borrowing(frame, static_cast<std::uint32_t>(length));
  bool ok = true;
  try {
    p->Serialize(in, true);
  } catch (const zazadurad::EndOfData&) {
    ok = false;
  }
  delete p;
  return ok;
}

// Scrambles `wire` in place with the sender's schedule when `seal` (the bytes
// are plain frames), and works out what the receiver must make of it.
Expected Prepare(std::vector<std::uint8_t>& wire, bool seal) {
  Expected e;
  FSM sender(zazadurad::kSeedP);  // the receiving SocketEx is seeded as accepting: it receives with P
  std::size_t at = 0;
  while (wire.size() - at >= kHeader) {
    std::uint8_t header[kHeader];
    for (std::size_t i = 0; i < kHeader; ++i) header[i] = seal ? wire[at + i] : wire[at + i] ^ sender.KeyByte();
    const std::size_t length = Big16(header + 2);
    if (Big16(header) != Packet::kMagic || length < kHeader || length > Packet::kMaxFrame) {
      e.brokenAt = at;
      break;
    }
    if (length > wire.size() - at) break;  // the stream ends inside this frame
    std::vector<std::uint8_t> plain(wire.begin() + at, wire.begin() + at + length);
    if (seal) {
      sender.Scramble(wire.data() + at, length);
    } else {
      sender.Scramble(plain.data(), length);
    }
    e.frameEnds.push_back(at + length);
    e.decodes.push_back(Decodes(plain.data(), length));
    sender.Advance();
    at += length;
  }
  if (seal && at < wire.size()) sender.Scramble(wire.data() + at, wire.size() - at);
  return e;
}

CountingLogic& Logic() {
  static CountingLogic* logic = [] {
    protocol::RegisterMessages();
    // Skipped frames log error lines; at this rate they would only slow the run.
    zazadurad::LogMgr::Instance().ClearLoggers();
    PacketMgr::Instance().Init();
    return new CountingLogic;
  }();
  return *logic;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  CountingLogic& logic = Logic();
  if (size < 3) return 0;
  const bool seal = (bytes[0] & 1) != 0;
  const std::size_t length = std::min<std::size_t>(Big16(bytes + 1), size - 3);
  std::vector<std::uint8_t> wire(bytes + 3, bytes + 3 + length);
  const std::uint8_t* cuts = bytes + 3 + length;
  const std::uint8_t* const cutsEnd = bytes + size;
  const Expected expected = Prepare(wire, seal);

  event_base* base = event_base_new();
  bufferevent* bev = bufferevent_socket_new(base, -1, 0);
  // The input of a socket bufferevent only takes what libevent reads from
  // the socket; opened up, it takes the driver's bytes instead.
  evbuffer* pending = bufferevent_get_input(bev);
  evbuffer_unfreeze(pending, 0);
  // Not registered with the socket manager, so the close that a broken stream
  // asks for finds nothing to do; the driver stops feeding it instead, as the
  // connection would be gone.
  auto* socket = new SocketEx;
  socket->connected = 1;
  socket->bev = bev;
  logic.source = socket;

  PacketMgr& packets = PacketMgr::Instance();
  std::size_t at = 0;        // bytes delivered so far
  std::size_t complete = 0;  // complete frames among them
  std::size_t messages = 0;  // messages they must have given
  bool broken = false;
  logic.dispatched = 0;
  while (at < wire.size() && !broken) {
    std::size_t chunk = wire.size() - at;
    if (cuts < cutsEnd) chunk = std::min<std::size_t>(chunk, *cuts++ + 1u);
    evbuffer_add(pending, wire.data() + at, chunk);
    at += chunk;
    PacketMgr::OnRead(bev, socket);

    while (complete < expected.frameEnds.size() && expected.frameEnds[complete] <= at) {
      if (expected.decodes[complete]) ++messages;
      ++complete;
    }
    broken = expected.brokenAt != SIZE_MAX && expected.brokenAt + kHeader <= at;
    if (socket->recvCipher.count - 1 != complete) std::abort();  // one step per complete frame
    if (packets.QueueSize() + logic.dispatched != messages) std::abort();
    const zazadurad::SocketBuffer& buffer = socket->recvBuffer;
    if (buffer.readPos > buffer.writePos || buffer.writePos > buffer.bufSize) std::abort();
    if (!broken) {
      // Everything read, only the incomplete rest kept, at the front.
      const std::size_t lastEnd = complete == 0 ? 0 : expected.frameEnds[complete - 1];
      if (evbuffer_get_length(pending) != 0) std::abort();
      if (buffer.readPos != 0 || buffer.writePos != at - lastEnd) std::abort();
    }
    packets.Update();  // a pass of the main loop
    if (packets.QueueSize() != 0) std::abort();
  }
  if (logic.dispatched != messages || logic.wrongSource) std::abort();

  delete socket;
  bufferevent_free(bev);
  event_base_free(base);
  return 0;
}

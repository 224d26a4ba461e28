#include "zazadurad/packet_mgr.h"

#include <event2/bufferevent.h>
#include <event2/event.h>

#include "zazadurad/fsm.h"
#include "zazadurad/game_main.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"
#include "zazadurad/socket_ex.h"
#include "zazadurad/socket_mgr.h"

namespace zazadurad {

namespace {

constexpr const char* kNoCreator = "协议数据包结构体对象创建失败!ID：%d";
constexpr const char* kTooShort = "协议数据包长度不足，已丢弃!ID：%d";
constexpr const char* kNoCreatorSummary = "同一连接已丢弃无法识别的协议数据包%llu个!最近ID：%d";
constexpr const char* kTooShortSummary = "同一连接已丢弃长度不足的协议数据包%llu个!最近ID：%d";

constexpr std::uint32_t kHeaderSize = Packet::kHeaderSize;
constexpr std::uint32_t kMaxFrame = Packet::kMaxFrame;
static_assert(kMaxFrame <= SocketBuffer::kSize, "a whole frame must fit the receive buffer");

std::uint16_t Big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

PacketMgr& PacketMgr::Instance() {
  static PacketMgr instance;
  return instance;
}

// The pool is touched first so that it outlives this manager, whose destructor
// may still delete queued packets at process exit.
PacketMgr::PacketMgr() { MemoryMgr::Instance(); }

PacketMgr::~PacketMgr() { Release(); }

bool PacketMgr::Init() {
  if (!parseStream_) {
    parseStream_ = new PacketStream();
    parseStream_->swapBytes = 1;
  }
  return true;
}

void PacketMgr::Enqueue(Packet* packet) {
  if (!packet) return;
  if (SocketEx* socket = packet->source) {
    ++socket->queuedFrames;
    socket->queuedBytes += packet->frameLength;
    if (socket->dispatchHeld) ++heldQueued_;
  }
  recvQueue_.push_back(packet);
}

void PacketMgr::SetInputBound(std::uint32_t frames, std::uint32_t bytes) {
  maxFrames_ = frames == 0 ? 1 : frames;
  maxBytes_ = bytes == 0 ? 1 : bytes;
}

void PacketMgr::HoldDispatch(SocketEx* socket, bool hold) {
  if (!socket || socket->dispatchHeld == hold) return;
  socket->dispatchHeld = hold;
  // queuedFrames counts every message of the connection not yet handed over,
  // wherever it is (queue, batch, held back): exactly the ones the hold covers.
  if (hold) {
    heldQueued_ += socket->queuedFrames;
  } else {
    heldQueued_ -= socket->queuedFrames;
  }
}

void PacketMgr::Update() {
  GameMain* logic = GameMain::Logic();
  if (!logic) return;
  const bool releases = logic->ReleasesPackets();
  ++pass_;
  // The batch is taken whole: OnPacket cannot make the queue grow (reading
  // happens in the event-base pass), except through Enqueue, whose packets
  // wait for the next pass behind the held-back ones.
  dispatching_.assign(recvQueue_.begin(), recvQueue_.end());
  recvQueue_.clear();
  for (Packet*& slot : dispatching_) {
    Packet* packet = slot;
    // The source is read before OnPacket, which may close (and destroy) it;
    // a close clears the source of every packet still held here.
    if (SocketEx* socket = packet->source) {
      // Held: kept, in order, for a later pass (the hold may also begin in
      // this pass, during an earlier message's OnPacket).
      if (socket->dispatchHeld) {
        deferred_.push_back(packet);
        slot = nullptr;
        continue;
      }
      if (share_ != 0) {
        if (socket->dispatchPass != pass_) {
          socket->dispatchPass = pass_;
          socket->dispatchedInPass = 0;
        }
        if (socket->dispatchedInPass >= share_) {
          deferred_.push_back(packet);
          slot = nullptr;
          continue;
        }
        ++socket->dispatchedInPass;
      }
      --socket->queuedFrames;
      socket->queuedBytes -= packet->frameLength;
    }
    slot = nullptr;
    current_ = packet;
    logic->OnPacket(current_);
    if (releases) {
      delete current_;
      current_ = nullptr;
    }
  }
  dispatching_.clear();
  if (!deferred_.empty()) {
    recvQueue_.insert(recvQueue_.begin(), deferred_.begin(), deferred_.end());
    deferred_.clear();
  }
  if (!paused_.empty()) ResumeReading();
}

bool PacketMgr::AtBound(const SocketEx* socket) const {
  return socket->queuedFrames >= maxFrames_ || socket->queuedBytes >= maxBytes_;
}

void PacketMgr::ResumeReading() {
  // A resumed connection may break and be closed, which edits paused_.
  std::vector<SocketEx*> stopped(paused_.begin(), paused_.end());
  for (SocketEx* socket : stopped) {
    if (paused_.count(socket) == 0 || AtBound(socket)) continue;
    paused_.erase(socket);
    socket->readPaused = false;
    if (socket->bev == nullptr) continue;
    bufferevent_enable(socket->bev, EV_READ);
    // What libevent read before the stop raises no callback of its own.
    Pump(socket->bev, socket);
  }
}

void PacketMgr::Release() {
  while (!recvQueue_.empty()) {
    delete recvQueue_.front();
    recvQueue_.pop_front();
  }
  for (Packet* packet : dispatching_) delete packet;
  dispatching_.clear();
  for (Packet* packet : deferred_) delete packet;
  deferred_.clear();
  paused_.clear();
  heldQueued_ = 0;
  current_ = nullptr;
  delete parseStream_;
  parseStream_ = nullptr;
}

void PacketMgr::ForgetSource(SocketEx* socket) {
  for (Packet* packet : recvQueue_) {
    if (packet->source == socket) packet->source = nullptr;
  }
  for (Packet* packet : dispatching_) {
    if (packet && packet->source == socket) packet->source = nullptr;
  }
  for (Packet* packet : deferred_) {
    if (packet->source == socket) packet->source = nullptr;
  }
  paused_.erase(socket);
  // Its messages have no source now: the next pass drops them.
  HoldDispatch(socket, false);
}

void PacketMgr::OnRead(bufferevent* bev, void* ctx) { Instance().Pump(bev, static_cast<SocketEx*>(ctx)); }

void PacketMgr::Pump(bufferevent* bev, SocketEx* socket) {
  SocketBuffer& buffer = socket->recvBuffer;
  while (socket->connected.load() != 0) {
    // Frames already in the buffer first: a stop at the bound may have left
    // whole frames behind, and a full buffer would otherwise take no bytes.
    if (buffer.Readable() > 0) {
      bool broken = false;
      const std::uint16_t used = ParsePacket(socket, buffer.ReadPtr(), buffer.Readable(), socket->recvCipher, broken);
      if (broken) {
        // Destroys the connection; frames already queued from this read stay.
        SocketMgr::Instance().CloseSocketEx(socket);
        return;
      }
      buffer.OffsetRead(used);
      buffer.Compact();
    }
    if (AtBound(socket)) {
      // The bytes stay with us, libevent and the kernel until the dispatch
      // has caught up; ResumeReading picks them up.
      bufferevent_disable(bev, EV_READ);
      socket->readPaused = true;
      paused_.insert(socket);
      return;
    }
    const std::size_t got = bufferevent_read(bev, buffer.WritePtr(), buffer.Writable());
    if (got == 0) return;
    buffer.OffsetWrite(static_cast<std::uint32_t>(got));
  }
}

std::uint16_t PacketMgr::ParsePacket(SocketEx* socket, const std::uint8_t* bytes, std::uint32_t count, FSM& cipher,
                                     bool& broken) {
  if (bytes == nullptr) return 0;
  std::uint32_t remaining = count > UINT16_MAX ? UINT16_MAX : count;
  std::uint32_t consumed = 0;
  while (remaining >= kHeaderSize) {
    // A connection at its bound gets no more frames cut; the rest waits.
    if (socket != nullptr && AtBound(socket)) break;
    const std::uint8_t* frame = bytes + consumed;
    // Only copies are unscrambled: an incomplete frame stays as it came, to
    // be unscrambled again from its start once the rest has arrived. The
    // header is looked at in a copy of its own, so that a whole frame is
    // unscrambled into the work buffer in one go.
    static_assert(kHeaderSize == 8);
    std::uint8_t header[kHeaderSize];
    cipher.Scramble8(frame, header);
    if (Big16(header) != Packet::kMagic) {
      broken = true;
      break;
    }
    const std::uint32_t length = Big16(header + 2);
    if (length < kHeaderSize || length > kMaxFrame) {
      broken = true;
      break;
    }
    if (length > remaining) break;  // need more bytes; the cipher waits too

    const std::uint16_t id = Big16(header + 4);
    const std::uint8_t tag1 = header[6];
    const std::uint8_t tag2 = header[7];
    cipher.Scramble(frame, workBuffer_, length);
    // Every complete frame steps the cipher, kept or not, so both ends stay in step.
    cipher.Advance();
    remaining -= length;
    consumed += length;

    bool keep = true;
    if (GameMain* logic = GameMain::Logic()) logic->OnRawPacket(workBuffer_, length, tag1, tag2, keep);
    if (keep) Decode(socket, id, length);
  }
  return static_cast<std::uint16_t>(consumed);
}

void PacketMgr::Decode(SocketEx* socket, std::uint16_t id, std::uint32_t length) {
  if (!parseStream_) Init();
  PacketStream& stream = *parseStream_;
  stream.data = workBuffer_;
  stream.end = stream.capacity = length;
  stream.pos = 0;
  stream.growable = 0;
  stream.ownsData = 0;
  stream.borrowed = 1;
  Packet* packet = nullptr;
  try {
    // Creates the message and reads it in one step (see PacketCreator::Decode).
    packet = PacketCreator::Instance().Decode(id, stream);
  } catch (const EndOfData&) {
    // A body shorter than its layout: the frame is skipped (its bytes are
    // consumed and the cipher has stepped), the stream goes on. Decode has
    // freed the message.
    stream.ClearBorrowed();
    NoteDrop(socket ? socket->shortBodyDrops : shortBodyDrops_, kTooShort, kTooShortSummary, id);
    return;
  }
  stream.ClearBorrowed();
  if (packet == nullptr) {
    NoteDrop(socket ? socket->unknownIdDrops : unknownIdDrops_, kNoCreator, kNoCreatorSummary, id);
    return;
  }
  packet->source = socket;
  packet->frameLength = static_cast<std::uint16_t>(length);
  Enqueue(packet);
}

void PacketMgr::NoteDrop(std::uint64_t& drops, const char* each, const char* summary, std::uint16_t id) {
  ++drops;
  if (drops <= kDropsLoggedEach) {
    ZLOG_ERROR(each, static_cast<int>(id));
  } else if (drops % kDropSummaryEvery == 0) {
    ZLOG_ERROR(summary, static_cast<unsigned long long>(drops), static_cast<int>(id));
  }
}

}  // namespace zazadurad

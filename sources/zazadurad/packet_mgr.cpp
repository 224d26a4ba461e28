#include "zazadurad/packet_mgr.h"

#include <event2/bufferevent.h>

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
  if (packet) recvQueue_.push_back(packet);
}

void PacketMgr::Update() {
  GameMain* logic = GameMain::Logic();
  if (!logic) return;
  const bool releases = logic->ReleasesPackets();
  while (!recvQueue_.empty()) {
    current_ = recvQueue_.front();
    recvQueue_.pop_front();
    logic->OnPacket(current_);
    if (releases) {
      delete current_;
      current_ = nullptr;
    }
  }
}

void PacketMgr::Release() {
  while (!recvQueue_.empty()) {
    delete recvQueue_.front();
    recvQueue_.pop_front();
  }
  current_ = nullptr;
  delete parseStream_;
  parseStream_ = nullptr;
}

void PacketMgr::ForgetSource(SocketEx* socket) {
  for (Packet* packet : recvQueue_) {
    if (packet->source == socket) packet->source = nullptr;
  }
}

void PacketMgr::OnRead(bufferevent* bev, void* ctx) {
  auto* socket = static_cast<SocketEx*>(ctx);
  PacketMgr& self = Instance();
  SocketBuffer& buffer = socket->recvBuffer;
  while (socket->connected.load() != 0) {
    const std::size_t got = bufferevent_read(bev, buffer.WritePtr(), buffer.Writable());
    if (got == 0) return;
    buffer.OffsetWrite(static_cast<std::uint32_t>(got));
    bool broken = false;
    const std::uint16_t used = self.ParsePacket(socket, buffer.ReadPtr(), buffer.Readable(), socket->recvCipher, broken);
    if (broken) {
      // Destroys the connection; frames already queued from this read stay.
      SocketMgr::Instance().CloseSocketEx(socket);
      return;
    }
    buffer.OffsetRead(used);
    buffer.Compact();
  }
}

std::uint16_t PacketMgr::ParsePacket(SocketEx* socket, const std::uint8_t* bytes, std::uint32_t count, FSM& cipher,
                                     bool& broken) {
  if (bytes == nullptr) return 0;
  std::uint32_t remaining = count > UINT16_MAX ? UINT16_MAX : count;
  std::uint32_t consumed = 0;
  while (remaining >= kHeaderSize) {
    const std::uint8_t* frame = bytes + consumed;
    // Only copies are unscrambled: an incomplete frame stays as it came, to
    // be unscrambled again from its start once the rest has arrived.
    cipher.Scramble(frame, workBuffer_, kHeaderSize);
    if (Big16(workBuffer_) != Packet::kMagic) {
      broken = true;
      break;
    }
    const std::uint32_t length = Big16(workBuffer_ + 2);
    if (length < kHeaderSize || length > kMaxFrame) {
      broken = true;
      break;
    }
    if (length > remaining) break;  // need more bytes; the cipher waits too

    const std::uint16_t id = Big16(workBuffer_ + 4);
    const std::uint8_t tag1 = workBuffer_[6];
    const std::uint8_t tag2 = workBuffer_[7];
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
  Packet* packet = PacketCreator::Instance().CreatePacket(id);
  if (packet == nullptr) {
    NoteDrop(socket ? socket->unknownIdDrops : unknownIdDrops_, kNoCreator, kNoCreatorSummary, id);
    return;
  }
  if (!parseStream_) Init();
  PacketStream& stream = *parseStream_;
  stream.data = workBuffer_;
  stream.end = stream.capacity = length;
  stream.pos = 0;
  stream.growable = 0;
  stream.ownsData = 0;
  stream.borrowed = 1;
  try {
    packet->Serialize(stream, true);
  } catch (const EndOfData&) {
    // A body shorter than its layout: the frame is skipped (its bytes are
    // consumed and the cipher has stepped), the stream goes on.
    stream.ClearBorrowed();
    delete packet;
    NoteDrop(socket ? socket->shortBodyDrops : shortBodyDrops_, kTooShort, kTooShortSummary, id);
    return;
  }
  stream.ClearBorrowed();
  packet->source = socket;
  recvQueue_.push_back(packet);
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

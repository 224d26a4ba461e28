#include "zazadurad/packet.h"

#include <cstring>

#include "zazadurad/log_mgr.h"
#include "zazadurad/packet_stream.h"

namespace zazadurad {

namespace {
constexpr const char* kDuplicateCreator = "协议结构创建函数已存在!ID：%d(0x%x)";
}  // namespace

void Packet::Serialize(PacketStream& stream, bool reading) {
  if (reading) {
    stream.pos = 0;
    if (stream.end < 2) throw EndOfData();
    // Magic and length have already been checked by the receive path.
    if (stream.data != nullptr && stream.end >= kHeaderSize && stream.capacity >= kHeaderSize) {
      // The whole header is there: one check instead of one per field.
      const std::uint8_t* h = stream.data;
      if (stream.swapBytes) {
        id = static_cast<std::uint16_t>((h[4] << 8) | h[5]);
      } else {
        std::memcpy(&id, h + 4, 2);  // host order, as ReadU16 reads it
      }
      tag1 = h[6];
      tag2 = h[7];
      stream.pos = kHeaderSize;
      return;
    }
    stream.ReadU16();
    stream.ReadU16();
    id = stream.ReadU16();
    tag1 = stream.ReadU8();
    tag2 = stream.ReadU8();
  } else {
    stream.end = 0;
    stream.pos = 0;
    stream.WriteU16(kMagic);
    stream.WriteU16(0);  // patched by Finalize
    stream.WriteU16(id);
    stream.WriteU8(tag1);
    stream.WriteU8(tag2);
  }
}

void Packet::Finalize(PacketStream& stream) {
  if (stream.end > UINT16_MAX) throw EndOfData();
  const std::uint32_t end = stream.end;
  stream.pos = 2;
  stream.WriteU16(static_cast<std::uint16_t>(end));
}

void ClearBytes(void* bytes, std::size_t n) { std::memset(bytes, 0, n); }

PacketCreator& PacketCreator::Instance() {
  static PacketCreator instance;
  return instance;
}

bool PacketCreator::InsertCreator(std::uint16_t id, PacketCreateFn creator) {
  if (creator == nullptr) return false;
  if (!creators_.emplace(id, creator).second) {
    LogMgr::LogError(__FILE__, __LINE__, "PacketCreator::InsertCreator", kDuplicateCreator, static_cast<int>(id),
                     static_cast<unsigned>(id));
    return false;
  }
  Slot& slot = fast_[SlotOf(id)];
  if (slot.creator == nullptr) slot = {id, creator};
  return true;
}

Packet* PacketCreator::CreatePacket(std::uint16_t id) const {
  const Slot& slot = fast_[SlotOf(id)];
  if (slot.creator != nullptr && slot.id == id) return slot.creator();
  const auto it = creators_.find(id);
  return it == creators_.end() ? nullptr : it->second();
}

}  // namespace zazadurad

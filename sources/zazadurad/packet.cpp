/*
 * Writes and reads the 8-byte message header and maps message ids to creators and decoders.
 * Serialize writes the header with a zero length, which Finalize patches once the body is written.
 * PacketCreator keeps every id in a map, and the first id of each hash slot also in the fast table
 * that CreatePacket and Decode probe first.
 */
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
    ReadHeader(stream);
  } else {
    // Resetting end and pos makes a reused stream start a fresh frame at offset 0.
    stream.end = 0;
    stream.pos = 0;
    stream.WriteU16(kMagic);
    stream.WriteU16(0);  // patched by Finalize
    stream.WriteU16(id);
    stream.WriteU8(tag1);
    stream.WriteU8(tag2);
  }
}

void Packet::ReadShortHeader(PacketStream& stream) {
  stream.pos = 0;
  if (stream.end < 2) throw EndOfData();
  // Magic and length are read only to step past them.
  stream.ReadU16();
  stream.ReadU16();
  id = stream.ReadU16();
  tag1 = stream.ReadU8();
  tag2 = stream.ReadU8();
}

void Packet::Finalize(PacketStream& stream) {
  // Checked before pos moves, so an oversized frame leaves the stream as it was.
  if (stream.end > UINT16_MAX) throw EndOfData();
  const std::uint32_t end = stream.end;
  stream.pos = 2;
  stream.WriteU16(static_cast<std::uint16_t>(end));
}

void ClearBytes(void* bytes, std::size_t n) { std::memset(bytes, 0, n); }

bool PacketCreator::InsertCreator(std::uint16_t id, PacketCreateFn creator, PacketDecodeFn decoder) {
  if (creator == nullptr) return false;
  if (!creators_.emplace(id, creator).second) {
    LogMgr::LogError(__FILE__, __LINE__, "PacketCreator::InsertCreator", kDuplicateCreator, static_cast<int>(id),
                     static_cast<unsigned>(id));
    return false;
  }
  if (decoder != nullptr) decoders_.emplace(id, decoder);
  Slot& slot = fast_[SlotOf(id)];
  // Only the first id to reach a slot claims it: 0x2001 maps to slot 0x21 and 0x5001 to slot 0x51,
  // while a later id hashing to a taken slot is served from the maps.
  if (slot.creator == nullptr) slot = {id, creator, decoder};
  return true;
}

Packet* PacketCreator::CreatePacket(std::uint16_t id) const {
  const Slot& slot = fast_[SlotOf(id)];
  // Both checks are needed: an empty slot also has id 0, so matching on the id alone would accept
  // it.
  if (slot.creator != nullptr && slot.id == id) return slot.creator();
  const auto it = creators_.find(id);
  return it == creators_.end() ? nullptr : it->second();
}

Packet* PacketCreator::Decode(std::uint16_t id, PacketStream& stream) const {
  const Slot& slot = fast_[SlotOf(id)];
  PacketDecodeFn decoder = nullptr;
  PacketCreateFn creator = nullptr;
  if (slot.creator != nullptr && slot.id == id) {
    decoder = slot.decoder;
    creator = slot.creator;
  } else {
    const auto it = creators_.find(id);
    if (it == creators_.end()) return nullptr;
    creator = it->second;
    const auto d = decoders_.find(id);
    if (d != decoders_.end()) decoder = d->second;
  }
  if (decoder != nullptr) return decoder(stream);
  Packet* packet = creator();
  if (packet == nullptr) return nullptr;
  try {
    packet->Serialize(stream, true);
  } catch (...) {
    delete packet;
    throw;
  }
  return packet;
}

}  // namespace zazadurad

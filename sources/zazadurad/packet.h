#pragma once
// Packet: base class of every message, and the id-to-creator registry.
//
// Wire header (8 bytes, big-endian): magic 0x7810, total length, message id,
// tag1, tag2. The body follows at offset 8.
//
// Messages live in the memory pool (Packet derives from MemoryPool). Creators
// run on the UI thread (requests) and the logic thread (received messages); the
// registry is filled during static initialisation and only read afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>

#include "zazadurad/memory_mgr.h"

namespace zazadurad {

class PacketStream;
class SocketEx;

class Packet : public MemoryPool {
 public:
  static constexpr std::uint16_t kMagic = 0x7810;
  static constexpr std::size_t kHeaderSize = 2 + 2 + 2 + 1 + 1;  // magic, length, id, tag1, tag2
  static constexpr std::size_t kMaxFrame = 2048;

  Packet() = default;
  explicit Packet(std::uint16_t packet_id) : id(packet_id) {}
  virtual ~Packet() = default;

  // Writes (reading == false) or reads (reading == true) the header and then the
  // message's fields. Reading fails with EndOfData when the frame is too short.
  virtual void Serialize(PacketStream& stream, bool reading);
  // After a write: stores the total length (stream.end) into header bytes 2-3;
  // pos is left at 4 and end unchanged. A frame past 65535 bytes cannot carry
  // its length and raises EndOfData instead of sending a wrong one.
  void Finalize(PacketStream& stream);

  std::uint16_t id = 0;
  std::uint8_t tag1 = 0;
  std::uint8_t tag2 = 0;
  // The connection a received message arrived on; null for a local message.
  SocketEx* source = nullptr;
  // A received message: the length of the frame it came in (0 otherwise).
  std::uint16_t frameLength = 0;
};

// Sets n bytes to zero with the C library's memset. Out of line on purpose:
// with the size of a 1 KiB field known at the call, the compiler expands a
// memset into a string instruction that runs at about half the library's
// speed, and decoding a message starts with this fill.
void ClearBytes(void* bytes, std::size_t n);

// A function without arguments returning a new zero-filled message, or null.
using PacketCreateFn = Packet* (*)();

// The creator of message type T: a zero-filled T from the pool, or null when
// the pool has no memory. T's default constructor sets its id. Message types
// give every field a zero default initialiser (their 1 KiB texts are zeroed
// by the layout's constructor), so default-initialisation is enough;
// value-initialisation would clear a 1 KiB text field twice.
template <class T>
T* CreateMessage() {
  return new (std::nothrow) T;
}
template <class T>
Packet* CreatePacketOf() {
  return CreateMessage<T>();
}

// The process-wide registry from message id to creator. It is filled during
// static initialisation (before any second thread exists) and only read
// afterwards, so it has no lock.
class PacketCreator {
 public:
  static PacketCreator& Instance();
  // Registers a creator; a duplicate id keeps the first creator, logs an error
  // and returns false. A null creator is refused (false) without a log line.
  bool InsertCreator(std::uint16_t id, PacketCreateFn creator);
  // Returns a new message for the id, or null when the id has no creator or the
  // creator could get no memory.
  Packet* CreatePacket(std::uint16_t id) const;
  // The registered ids and creators (read-only after static initialisation).
  const std::map<std::uint16_t, PacketCreateFn>& Creators() const { return creators_; }

 private:
  // The receive path looks an id up for every frame; a direct-mapped table in
  // front of the map answers in one probe. The hash mixes both id bytes so
  // that 0x20xx requests and 0x50xx responses land in different slots; an id
  // whose slot is taken is found in the map.
  struct Slot {
    std::uint16_t id = 0;
    PacketCreateFn creator = nullptr;
  };
  static std::size_t SlotOf(std::uint16_t id) { return (id ^ (id >> 8)) & 0xFF; }

  PacketCreator() = default;
  std::map<std::uint16_t, PacketCreateFn> creators_;
  std::array<Slot, 256> fast_{};
};

// Static registrar: one object per message type registers its creator; it has
// no data and its destruction removes nothing.
class PacketFactory {
 public:
  PacketFactory(std::uint16_t id, PacketCreateFn creator) { PacketCreator::Instance().InsertCreator(id, creator); }
};

}  // namespace zazadurad

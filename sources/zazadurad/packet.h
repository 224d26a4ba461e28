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
#include <cstring>
#include <map>
#include <new>

#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_stream.h"

namespace zazadurad {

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
  // The reading half of Packet::Serialize, with the common case inline (every
  // decode starts here): the whole header is there, one check instead of one
  // per field. Magic and length have already been checked by the receive
  // path; they are skipped.
  void ReadHeader(PacketStream& stream) {
    if (stream.data != nullptr && stream.end >= kHeaderSize && stream.capacity >= kHeaderSize) {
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
    ReadShortHeader(stream);
  }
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

 private:
  // ReadHeader with fewer than kHeaderSize bytes (or no buffer): field by
  // field, raising EndOfData at the first one missing.
  void ReadShortHeader(PacketStream& stream);
};

// Sets n bytes to zero with the C library's memset. Out of line on purpose:
// with the size of a 1 KiB field known at the call, the compiler expands a
// memset into a string instruction that runs at about half the library's
// speed, and decoding a message starts with this fill.
void ClearBytes(void* bytes, std::size_t n);

// A function without arguments returning a new zero-filled message, or null.
using PacketCreateFn = Packet* (*)();

// A function that makes a new message and reads it from a whole received
// frame (header included) in `stream`: the message, or null when no memory
// could be had. A frame too short for the layout raises EndOfData and leaves
// nothing allocated. The message equals what the creator's zero-filled
// message holds after Serialize(stream, true), byte for byte in every field.
using PacketDecodeFn = Packet* (*)(PacketStream& stream);

// Tag of a message constructor that leaves its large text fields unwritten,
// for a message that is decoded at once: reading writes every byte of a text
// field (the text, then zeros), so a fill on construction would only be
// written over. Such a message must not be used before its read succeeded.
struct DecodeInto {
  explicit DecodeInto() = default;
};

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
  // Inline: the receive path asks for it once per frame.
  static PacketCreator& Instance() {
    static PacketCreator instance;
    return instance;
  }
  // Registers a creator, and optionally the decoder of the same type; a
  // duplicate id keeps the first registration, logs an error and returns
  // false. A null creator is refused (false) without a log line.
  bool InsertCreator(std::uint16_t id, PacketCreateFn creator, PacketDecodeFn decoder = nullptr);
  // Returns a new message for the id, or null when the id has no creator or the
  // creator could get no memory.
  Packet* CreatePacket(std::uint16_t id) const;
  // The receive path's decode: a new message for the id read from the whole
  // frame in `stream`, or null when the id has no creator or no memory could
  // be had. A frame too short for the layout raises EndOfData and leaves
  // nothing allocated. Uses the id's decoder; an id registered without one
  // gets its creator's message and Serialize(stream, true), with the same
  // result.
  Packet* Decode(std::uint16_t id, PacketStream& stream) const;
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
    PacketDecodeFn decoder = nullptr;
  };
  static std::size_t SlotOf(std::uint16_t id) { return (id ^ (id >> 8)) & 0xFF; }

  PacketCreator() = default;
  std::map<std::uint16_t, PacketCreateFn> creators_;
  std::map<std::uint16_t, PacketDecodeFn> decoders_;  // ids registered with a decoder
  std::array<Slot, 256> fast_{};
};

// Static registrar: one object per message type registers its creator; it has
// no data and its destruction removes nothing.
class PacketFactory {
 public:
  PacketFactory(std::uint16_t id, PacketCreateFn creator, PacketDecodeFn decoder = nullptr) {
    PacketCreator::Instance().InsertCreator(id, creator, decoder);
  }
};

}  // namespace zazadurad

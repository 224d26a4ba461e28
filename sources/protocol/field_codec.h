#pragma once
// Field codec: turns a layout's list of fields into the stream primitives, in
// either direction, so that a layout is declared once (its Fields() list) and
// writing and reading cannot drift apart.
//
// Field types and their wire form:
//   std::uint8_t        WriteU8 / ReadU8
//   std::uint16_t       WriteU16 / ReadU16
//   std::uint32_t       WriteU32 / ReadU32
//   std::int32_t        WriteU32 / ReadU32 (two's complement)
//   double              WriteI64 / ReadI64 of the IEEE 754 bit pattern
//   char[N]             WriteString / ReadTextField with capacity N (a read
//                       writes all N bytes: the text, then zeros)
//   a record            its own Fields(), in order (no prefix of its own)
//
// Stateless; callable from any thread on a stream that thread owns.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace protocol {

template <class T>
concept FieldRecord = requires(T& t) { t.Fields(); };

namespace field_codec {

using zazadurad::PacketStream;

inline void Put(PacketStream& s, std::uint8_t v) { s.WriteU8(v); }
inline void Put(PacketStream& s, std::uint16_t v) { s.WriteU16(v); }
inline void Put(PacketStream& s, std::uint32_t v) { s.WriteU32(v); }
inline void Put(PacketStream& s, std::int32_t v) { s.WriteU32(static_cast<std::uint32_t>(v)); }
inline void Put(PacketStream& s, double v) { s.WriteI64(std::bit_cast<std::uint64_t>(v)); }
// At most N - 1 bytes go out: what a receiver's field of the same capacity keeps.
template <std::size_t N>
void Put(PacketStream& s, const char (&text)[N]) {
  s.WriteString(text, N - 1);
}
template <FieldRecord R>
void Put(PacketStream& s, R& record) {
  std::apply([&s](auto&... f) { (Put(s, f), ...); }, record.Fields());
}

inline void Get(PacketStream& s, std::uint8_t& v) { v = s.ReadU8(); }
inline void Get(PacketStream& s, std::uint16_t& v) { v = s.ReadU16(); }
inline void Get(PacketStream& s, std::uint32_t& v) { v = s.ReadU32(); }
inline void Get(PacketStream& s, std::int32_t& v) { v = static_cast<std::int32_t>(s.ReadU32()); }
inline void Get(PacketStream& s, double& v) { v = std::bit_cast<double>(s.ReadI64()); }
template <std::size_t N>
void Get(PacketStream& s, char (&text)[N]) {
  s.ReadTextField(text, N);
}
template <FieldRecord R>
void Get(PacketStream& s, R& record) {
  std::apply([&s](auto&... f) { (Get(s, f), ...); }, record.Fields());
}

// Bytes a field takes on the wire, for a text its current contents.
inline std::size_t Size(std::uint8_t) { return 1; }
inline std::size_t Size(std::uint16_t) { return 2; }
inline std::size_t Size(std::uint32_t) { return 4; }
inline std::size_t Size(std::int32_t) { return 4; }
inline std::size_t Size(double) { return 8; }
template <std::size_t N>
std::size_t Size(const char (&text)[N]) {
  return 2 + strnlen(text, N - 1);
}
template <FieldRecord R>
std::size_t Size(R& record) {
  return std::apply([](auto&... f) { return (std::size_t{0} + ... + Size(f)); }, record.Fields());
}

}  // namespace field_codec

// The whole of a message's Serialize: the header, then the layout's fields.
template <class M>
void SerializeLayout(M& message, zazadurad::PacketStream& stream, bool reading) {
  if (reading) {
    message.ReadHeader(stream);
    field_codec::Get(stream, message);
  } else {
    message.zazadurad::Packet::Serialize(stream, false);
    field_codec::Put(stream, message);
  }
}

// Length of the frame the message encodes to (header included).
template <class M>
std::size_t EncodedSize(M& message) {
  return zazadurad::Packet::kHeaderSize + field_codec::Size(message);
}

}  // namespace protocol

#pragma once
// PacketMgr: the receive path. Its read callback collects a connection's bytes
// in the connection's receive buffer, ParsePacket cuts, unscrambles, checks and
// decodes every complete frame into a message, and Update hands the messages
// received during a pass to the logic object.
//
// Each frame has three outcomes: decoded and queued (or dropped by the logic
// object, or skipped because its id has no creator or its body is shorter
// than its layout: the stream goes on), need more bytes (nothing consumed, the
// cipher untouched), or a broken stream (bad magic, impossible length: the
// connection is closed).
//
// Skipped frames are logged sparingly: eight bytes from a peer are enough for
// one, so a line for each would let a peer flood the log (and its flushes).
// Per connection and per kind (no creator, body too short) the first
// kDropsLoggedEach get their own error line; after that one summary line with
// the running count is written for every kDropSummaryEvery-th skipped frame.
//
// Ownership: a queued packet belongs to the manager until it is handed to
// OnPacket; after that it is the logic object's unless ReleasesPackets said
// true for this pass, in which case the manager deletes it right after OnPacket.
// Packets still queued at Release are deleted.
//
// Threads: logic thread only (the read callback runs inside the event-base
// pass, the dispatch later in the same pass); no lock. The logic object's
// OnRawPacket must not close the connection whose frame it is shown (the
// parse of that read still uses it); OnPacket may close any connection.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "zazadurad/buffer.h"

struct bufferevent;

namespace zazadurad {

class FSM;
class Packet;
class PacketStream;
class SocketEx;

class PacketMgr {
 public:
  static constexpr std::uint64_t kDropsLoggedEach = 3;
  static constexpr std::uint64_t kDropSummaryEvery = 1000;

  static PacketMgr& Instance();

  // Creates the parse stream (byte swapping on, no buffer). Returns true.
  bool Init();
  // The dispatch: asks ReleasesPackets once, then hands every queued packet to
  // OnPacket in arrival order.
  void Update();
  // Deletes every packet still queued, then the parse stream.
  void Release();

  // The read callback of every connection; `ctx` is the SocketEx.
  static void OnRead(bufferevent* bev, void* ctx);
  // Cuts the complete frames out of bytes[0, count), queueing their messages
  // with `socket` as their source; returns the bytes consumed (whole frames
  // only). Sets `broken` when the stream cannot be framed. At most 65535
  // bytes are looked at per call, so that the count always fits the result.
  std::uint16_t ParsePacket(SocketEx* socket, const std::uint8_t* bytes, std::uint32_t count, FSM& cipher,
                            bool& broken);
  // Clears `source` of the queued messages that came from `socket`, which is
  // being destroyed.
  void ForgetSource(SocketEx* socket);

  // Queues a received packet (takes ownership). Null is ignored.
  void Enqueue(Packet* packet);
  std::size_t QueueSize() const { return recvQueue_.size(); }
  // The queued packet at `index` (0 is the oldest), for inspection.
  Packet* Queued(std::size_t index) const { return index < recvQueue_.size() ? recvQueue_[index] : nullptr; }
  PacketStream* ParseStream() const { return parseStream_; }
  // The packet being dispatched, or the last one handed to a logic object that
  // keeps its packets; never used to delete a packet it does not own.
  Packet* CurrentPacket() const { return current_; }

 private:
  PacketMgr();
  ~PacketMgr();

  // Decodes one whole, unscrambled frame from workBuffer_ and queues it.
  void Decode(SocketEx* socket, std::uint16_t id, std::uint32_t length);
  // Counts one skipped frame in `drops` and logs it when its turn has come.
  static void NoteDrop(std::uint64_t& drops, const char* each, const char* summary, std::uint16_t id);

  Packet* current_ = nullptr;
  PacketStream* parseStream_ = nullptr;  // owned; between frames it holds no buffer
  std::deque<Packet*> recvQueue_;        // owned packets, oldest first
  std::uint8_t workBuffer_[SocketBuffer::kSize] = {};  // one unscrambled frame
  // Skipped-frame counts of frames parsed without a connection.
  std::uint64_t unknownIdDrops_ = 0;
  std::uint64_t shortBodyDrops_ = 0;
};

}  // namespace zazadurad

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
// Bounded input. A connection's received-but-undispatched messages are
// bounded in count and in frame bytes (SetInputBound). A read callback that
// finds its connection at the bound stops reading it (the bytes stay in the
// socket, and TCP flow control holds the sender) and Update, once the dispatch
// has worked that connection's queue back under the bound, cuts what was left
// buffered and reads again. No frame is cut for a connection at its bound, so
// whatever a peer sends, at most the bound's count of messages, and its bytes
// plus one frame, wait for it; besides them only its receive buffer and what
// libevent read before the stop (one read's worth) are held.
//
// Fair share. With a share set (SetPassShare), Update hands at most that many
// messages of one connection to OnPacket per pass; the rest stay queued, ahead
// of anything newer, for the next pass. So one connection that pipelines
// thousands of requests cannot hold up the others' for more than one share.
// Messages without a connection are never held back. Order within a
// connection is always arrival order. The default share is 0 (no limit),
// which a single-connection client keeps.
//
// Held connections. The logic object may hold a connection's messages back
// (HoldDispatch), for instance while it cannot take more of its requests
// (they would wait in its own queue): they stay queued, in order, counted
// against the bound, so reading that connection stops once the bound is
// reached, and none is handed over until the hold ends. Held messages do not
// keep the main loop from waiting (DispatchableCount).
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
#include <unordered_set>
#include <vector>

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
  static constexpr std::uint32_t kDefaultMaxQueuedFrames = 1024;
  static constexpr std::uint32_t kDefaultMaxQueuedBytes = 256 * 1024;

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
  // only). Stops early when `socket` reaches its bound. Sets `broken` when the
  // stream cannot be framed. At most 65535 bytes are looked at per call, so
  // that the count always fits the result.
  std::uint16_t ParsePacket(SocketEx* socket, const std::uint8_t* bytes, std::uint32_t count, FSM& cipher,
                            bool& broken);
  // Clears `source` of the queued messages that came from `socket`, which is
  // being destroyed, and forgets that its reading was stopped.
  void ForgetSource(SocketEx* socket);

  // Queues a received packet (takes ownership) and counts it against its
  // source's bound. Null is ignored.
  void Enqueue(Packet* packet);
  // The per-connection bound of waiting messages (frames, frame bytes; each
  // at least 1) and the per-pass share (0: none). Logic thread, or before it
  // starts.
  void SetInputBound(std::uint32_t frames, std::uint32_t bytes);
  void SetPassShare(std::uint32_t share) { share_ = share; }
  // Holds back (or hands over again from the next pass on) the messages of
  // `socket`. A destroyed connection's hold ends with ForgetSource.
  void HoldDispatch(SocketEx* socket, bool hold);
  // Queued messages that the next pass would hand over or drop (every one
  // but those of held connections).
  std::size_t DispatchableCount() const { return recvQueue_.size() - heldQueued_; }
  std::uint32_t MaxQueuedFrames() const { return maxFrames_; }
  std::uint32_t MaxQueuedBytes() const { return maxBytes_; }
  // Connections whose reading is stopped at the bound.
  std::size_t PausedConnections() const { return paused_.size(); }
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

  // Moves buffered bytes of `socket` into its receive buffer and cuts frames,
  // until nothing is buffered, the connection breaks (closed here) or it
  // reaches its bound (reading stopped). The read callback's body.
  void Pump(bufferevent* bev, SocketEx* socket);
  bool AtBound(const SocketEx* socket) const;
  // Reads again from stopped connections that are back under the bound.
  void ResumeReading();
  // Decodes one whole, unscrambled frame from workBuffer_ and queues it.
  void Decode(SocketEx* socket, std::uint16_t id, std::uint32_t length);
  // Counts one skipped frame in `drops` and logs it when its turn has come.
  static void NoteDrop(std::uint64_t& drops, const char* each, const char* summary, std::uint16_t id);

  Packet* current_ = nullptr;
  PacketStream* parseStream_ = nullptr;  // owned; between frames it holds no buffer
  std::deque<Packet*> recvQueue_;        // owned packets, oldest first
  // During Update: the pass's batch (entries handed over are nulled) and the
  // packets held back for the next pass by the share. Owned, like the queue.
  std::vector<Packet*> dispatching_;
  std::vector<Packet*> deferred_;
  std::uint64_t pass_ = 0;
  std::uint32_t maxFrames_ = kDefaultMaxQueuedFrames;
  std::uint32_t maxBytes_ = kDefaultMaxQueuedBytes;
  std::uint32_t share_ = 0;
  // Queued (not yet handed over) messages of held connections: the sum of
  // their queuedFrames.
  std::size_t heldQueued_ = 0;
  // Connections whose reading is stopped at the bound; ForgetSource removes a
  // destroyed one, so every entry is live.
  std::unordered_set<SocketEx*> paused_;
  std::uint8_t workBuffer_[SocketBuffer::kSize] = {};  // one unscrambled frame
  // Skipped-frame counts of frames parsed without a connection.
  std::uint64_t unknownIdDrops_ = 0;
  std::uint64_t shortBodyDrops_ = 0;
};

}  // namespace zazadurad

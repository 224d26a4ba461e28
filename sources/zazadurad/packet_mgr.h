#pragma once
// PacketMgr: holds the messages received during a pass and hands them to the
// logic object at the pass's dispatch step; owns the parse stream the receive
// path decodes with.
//
// Ownership: a queued packet belongs to the manager until it is handed to
// OnPacket; after that it is the logic object's unless ReleasesPackets said
// true for this pass, in which case the manager deletes it right after OnPacket.
// Packets still queued at Release are deleted.
//
// Threads: logic thread only (the receive path fills the queue inside the
// event-base pass, the dispatch runs later in the same pass); no lock.
#include <cstddef>
#include <deque>

namespace zazadurad {

class Packet;
class PacketStream;

class PacketMgr {
 public:
  static PacketMgr& Instance();

  // Creates the parse stream (byte swapping on, no buffer). Returns true.
  bool Init();
  // The dispatch: asks ReleasesPackets once, then hands every queued packet to
  // OnPacket in arrival order.
  void Update();
  // Deletes every packet still queued, then the parse stream.
  void Release();

  // Queues a received packet (takes ownership). Null is ignored.
  void Enqueue(Packet* packet);
  std::size_t QueueSize() const { return queue_.size(); }
  PacketStream* ParseStream() const { return parseStream_; }
  // The packet being dispatched, or the last one handed to a logic object that
  // keeps its packets; never used to delete a packet it does not own.
  Packet* CurrentPacket() const { return current_; }

 private:
  PacketMgr();
  ~PacketMgr();

  std::deque<Packet*> queue_;  // owned packets
  Packet* current_ = nullptr;
  PacketStream* parseStream_ = nullptr;  // owned
};

}  // namespace zazadurad

#include "zazadurad/packet_mgr.h"

#include "zazadurad/game_main.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace zazadurad {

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
  if (packet) queue_.push_back(packet);
}

void PacketMgr::Update() {
  GameMain* logic = GameMain::Logic();
  if (!logic) return;
  const bool releases = logic->ReleasesPackets();
  while (!queue_.empty()) {
    current_ = queue_.front();
    queue_.pop_front();
    logic->OnPacket(current_);
    if (releases) {
      delete current_;
      current_ = nullptr;
    }
  }
}

void PacketMgr::Release() {
  while (!queue_.empty()) {
    delete queue_.front();
    queue_.pop_front();
  }
  current_ = nullptr;
  delete parseStream_;
  parseStream_ = nullptr;
}

}  // namespace zazadurad

#pragma once
// A logic object for framework tests: records what the framework asked of it.
// Counters that another thread reads are atomics.
#include <atomic>
#include <string>
#include <vector>

#include "zazadurad/game_main.h"
#include "zazadurad/packet.h"

namespace fwtest {

// A message that counts its destructions, so a test sees who deleted it.
class CountedPacket : public zazadurad::Packet {
 public:
  explicit CountedPacket(std::atomic<int>* deleted) : zazadurad::Packet(0x5001), deleted_(deleted) {}
  ~CountedPacket() override { deleted_->fetch_add(1); }

 private:
  std::atomic<int>* deleted_;
};

class TestLogic : public zazadurad::GameMain {
 public:
  bool initResult = true;
  bool releases = true;
  std::atomic<int> updates{0};
  std::atomic<int> asked{0};
  std::vector<zazadurad::Packet*> received;  // logic thread while running
  std::vector<std::string> calls;            // logic thread while running
  bool stoppedAtExit = true;
  bool stoppedAtShutdown = true;

  bool OnInit() override {
    calls.push_back("OnInit");
    return initResult;
  }
  void OnShutdown() override {
    calls.push_back("OnShutdown");
    stoppedAtShutdown = IsStopped();
  }
  void Update() override { updates.fetch_add(1); }
  bool ReleasesPackets() override {
    asked.fetch_add(1);
    return releases;
  }
  void OnExit() override {
    calls.push_back("OnExit");
    stoppedAtExit = IsStopped();
  }
  void OnDisconnect(zazadurad::SocketEx*) override { calls.push_back("OnDisconnect"); }
  void OnPacket(zazadurad::Packet* packet) override { received.push_back(packet); }
};

}  // namespace fwtest

#pragma once
// A logic object for tests of the framework and of programs built on it: it
// records what the framework asked of it and lets a test hook each call.
// Also a message with one 32-bit field (ValueMessage, id 0x7A01, registered
// with the creator registry by this header) and a message that counts its
// destructions (CountedPacket).
//
// Threads: the framework calls it on the logic thread while the test thread
// reads. The records behind the accessors are guarded by lock_; the counters
// are atomics; `stoppedAt*` are written on the logic thread and read only
// after it has finished. Settings and hooks are set before the logic thread
// starts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/wire_frames.h"
#include "zazadurad/game_main.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace testsupport {

// Ids no message of the catalogue uses.
inline constexpr std::uint16_t kValueId = 0x7A01;
inline constexpr std::uint16_t kUnknownId = 0x7AFF;

class ValueMessage : public zazadurad::Packet {
 public:
  ValueMessage() : zazadurad::Packet(kValueId) {}
  explicit ValueMessage(std::uint32_t v) : zazadurad::Packet(kValueId), value(v) {}
  void Serialize(zazadurad::PacketStream& stream, bool reading) override {
    zazadurad::Packet::Serialize(stream, reading);
    if (reading) {
      value = stream.ReadU32();
    } else {
      stream.WriteU32(value);
    }
  }
  std::uint32_t value = 0;
};
inline const zazadurad::PacketFactory kValueRegistrar(kValueId, &zazadurad::CreatePacketOf<ValueMessage>);

// The frame of a ValueMessage, unscrambled.
inline Bytes ValueFrame(std::uint32_t v, std::uint8_t tag1 = 0) {
  return Frame(kValueId,
               {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)},
               tag1);
}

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
  struct Received {
    std::uint16_t id;
    std::uint32_t value;           // a ValueMessage's value, else 0
    zazadurad::SocketEx* source;
    zazadurad::Packet* packet;     // still valid only when the logic keeps packets
  };

  // Settings and hooks: set before the logic thread starts.
  bool initResult = true;  // OnInit's answer without an onInit hook
  bool releases = true;    // ReleasesPackets' answer
  std::function<bool()> onInit;
  std::function<void()> onUpdate;
  std::function<void(zazadurad::Packet*)> onPacket;
  std::function<void(zazadurad::SocketEx*)> onDisconnect;

  std::atomic<int> updates{0};  // Update calls
  std::atomic<int> asked{0};    // ReleasesPackets calls
  // Whether the stopped flag was already up in OnShutdown / OnExit.
  bool stoppedAtShutdown = true;
  bool stoppedAtExit = true;

  bool OnInit() override {
    Record("OnInit");
    return onInit ? onInit() : initResult;
  }
  void OnShutdown() override {
    Record("OnShutdown");
    stoppedAtShutdown = IsStopped();
  }
  void Update() override {
    updates.fetch_add(1);
    if (onUpdate) onUpdate();
  }
  bool ReleasesPackets() override {
    asked.fetch_add(1);
    return releases;
  }
  void OnExit() override {
    Record("OnExit");
    stoppedAtExit = IsStopped();
  }
  void OnDisconnect(zazadurad::SocketEx* socket) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back("OnDisconnect");
      disconnects_.push_back(socket);
    }
    if (onDisconnect) onDisconnect(socket);
  }
  void OnPacket(zazadurad::Packet* packet) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto* v = dynamic_cast<const ValueMessage*>(packet);
      received_.push_back({packet->id, v ? v->value : 0, packet->source, packet});
    }
    if (onPacket) onPacket(packet);
  }
  // Frames tagged 1 are refused.
  void OnRawPacket(const std::uint8_t* frame, std::uint32_t length, std::uint8_t tag1, std::uint8_t,
                   bool& keep) override {
    std::lock_guard<std::mutex> hold(lock_);
    raw_.emplace_back(frame, frame + length);
    if (tag1 == 1) keep = false;
  }

  // "OnInit", "OnShutdown", "OnExit", "OnDisconnect" in call order.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::vector<zazadurad::SocketEx*> Disconnects() {
    std::lock_guard<std::mutex> hold(lock_);
    return disconnects_;
  }
  std::vector<Received> ReceivedPackets() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  std::vector<Bytes> RawFrames() {
    std::lock_guard<std::mutex> hold(lock_);
    return raw_;
  }
  std::vector<std::uint32_t> Values() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::uint32_t> v;
    for (const Received& r : received_) v.push_back(r.value);
    return v;
  }

 private:
  void Record(const char* call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
  std::vector<zazadurad::SocketEx*> disconnects_;
  std::vector<Received> received_;
  std::vector<Bytes> raw_;
};

}  // namespace testsupport

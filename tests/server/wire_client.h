#pragma once
// The client end of the wire for the server's process tests: a blocking
// loopback socket with the test's own scrambler (tests/support, written from
// the seed pairs rather than taken from the framework's cipher, so that a
// fault shared by the server's encoder and decoder cannot hide). Messages are
// encoded and decoded with the protocol's own classes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/messages.h"
#include "support/wire_frames.h"
#include "zazadurad/fsm.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace wiretest {

using Clock = std::chrono::steady_clock;
// Guards against a hang only; a passing test never waits this long.
constexpr std::chrono::seconds kGuard{30};

// tests/support's scrambler: written from the seed pairs, not taken from the
// framework's cipher.
using testsupport::Scrambler;

class WireClient {
 public:
  WireClient() = default;
  ~WireClient() { Disconnect(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // `receiveBuffer` > 0 shrinks the socket's receive buffer (a slow reader).
  // `from`: the loopback source address (127.x.y.z; every one of them is
  // local on Linux), so that a test can play clients of different addresses.
  bool Connect(std::uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Send(zazadurad::Packet& m) {
    const testsupport::Bytes frame = send_.Seal(testsupport::Encode(m));
    return SendRaw(frame.data(), frame.size());
  }
  // Bytes exactly as given, not scrambled.
  bool SendRaw(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
      ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  // The next message, or null when the connection closed or the guard passed.
  std::unique_ptr<zazadurad::Packet> Next(std::chrono::milliseconds wait = kGuard) {
    const auto until = Clock::now() + wait;
    for (;;) {
      if (auto m = Cut()) return m;
      if (closed_ || broken_) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || !Fill(static_cast<int>(left))) return nullptr;
    }
  }
  // The next message if it is an M (else null, the message consumed).
  template <class M>
  std::unique_ptr<M> Expect(std::chrono::milliseconds wait = kGuard) {
    std::unique_ptr<zazadurad::Packet> m = Next(wait);
    if (!m || m->id != M::kId) {
      last_unexpected_ = m ? m->id : 0;
      return nullptr;
    }
    return std::unique_ptr<M>(static_cast<M*>(m.release()));
  }
  // Skips messages until an M arrives.
  template <class M>
  std::unique_ptr<M> WaitFor(std::chrono::milliseconds wait = kGuard) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      std::unique_ptr<zazadurad::Packet> m =
          Next(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
      if (!m) return nullptr;
      if (m->id == M::kId) return std::unique_ptr<M>(static_cast<M*>(m.release()));
    }
    return nullptr;
  }
  // Reads and drops everything until the server closes; false at the guard.
  bool WaitClosed(std::chrono::milliseconds wait = kGuard) {
    const auto until = Clock::now() + wait;
    while (!closed_) {
      inbox_.clear();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      Fill(static_cast<int>(left));
    }
    return true;
  }
  // True when nothing arrives within `quiet` (and the connection stays open).
  bool Silent(std::chrono::milliseconds quiet) { return Next(quiet) == nullptr && !closed_; }
  bool Closed() const { return closed_; }
  std::uint16_t LastUnexpected() const { return last_unexpected_; }
  int Fd() const { return fd_; }

 private:
  // Waits up to `ms` for bytes; false on timeout.
  bool Fill(int ms) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r <= 0) return false;
    std::uint8_t buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      closed_ = true;
      return true;
    }
    inbox_.insert(inbox_.end(), buf, buf + n);
    return true;
  }
  std::unique_ptr<zazadurad::Packet> Cut() {
    while (inbox_.size() >= zazadurad::Packet::kHeaderSize) {
      std::uint8_t head[4];
      for (int i = 0; i < 4; ++i) head[i] = inbox_[i] ^ recv_.KeyByte();
      const unsigned magic = head[0] << 8 | head[1];
      const std::size_t length = static_cast<std::size_t>(head[2] << 8 | head[3]);
      if (magic != zazadurad::Packet::kMagic || length < 8 || length > zazadurad::Packet::kMaxFrame) {
        broken_ = true;
        return nullptr;
      }
      if (inbox_.size() < length) return nullptr;
      std::vector<std::uint8_t> frame(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(length));
      inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(length));
      recv_.Seal(frame.data(), frame.size());
      const auto id = static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
      std::unique_ptr<zazadurad::Packet> m(zazadurad::PacketCreator::Instance().CreatePacket(id));
      if (!m) {
        broken_ = true;
        return nullptr;
      }
      zazadurad::PacketStream in = zazadurad::PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(length));
      m->Serialize(in, true);
      return m;
    }
    return nullptr;
  }

  int fd_ = -1;
  Scrambler send_ = Scrambler::P();  // the connecting side sends with P
  Scrambler recv_ = Scrambler::Q();  // and receives with Q
  std::vector<std::uint8_t> inbox_;
  bool closed_ = false;
  bool broken_ = false;
  std::uint16_t last_unexpected_ = 0;
};

}  // namespace wiretest

#pragma once
// Shared pieces of the networking tests: raw loopback sockets for the peer
// side and a fixture that drives the framework by hand. The recording logic
// object, the one-field message, the peer's own scrambler and the frames come
// from tests/support.
#include <arpa/inet.h>
#include <event2/event.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/test_logic.h"
#include "support/wire_frames.h"
#include "zazadurad/game_main.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/packet_stream.h"
#include "zazadurad/socket_ex.h"
#include "zazadurad/socket_mgr.h"

namespace nettest {

using testsupport::Bytes;
using testsupport::Frame;
using testsupport::Join;
using testsupport::kUnknownId;
using testsupport::kValueId;
using testsupport::LogCapture;
using testsupport::TestLogic;
using testsupport::ValueFrame;
using testsupport::ValueMessage;
using zazadurad::Packet;
using zazadurad::SocketEx;
using zazadurad::SocketMgr;
using PeerCipher = testsupport::Scrambler;

constexpr std::uint16_t kPingId = 0x2019;

// A deadline that only guards against hanging; no test asserts on time.
inline bool Eventually(const std::function<bool()>& condition, const std::function<void()>& step,
                       std::chrono::seconds guard = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A raw loopback socket of the peer (blocking).
class RawSocket {
 public:
  explicit RawSocket(int fd = -1) : fd_(fd) {}
  ~RawSocket() { Close(); }
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  RawSocket& operator=(RawSocket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::strerror(errno);
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads exactly n bytes, running `step` (the event loop) while waiting.
  Bytes Receive(std::size_t n, const std::function<void()>& step) {
    Bytes got;
    Eventually(
        [&] { return got.size() >= n; },
        [&] {
          step();
          pollfd p{fd_, POLLIN, 0};
          if (::poll(&p, 1, 0) > 0) {
            std::uint8_t chunk[4096];
            const ssize_t r = ::recv(fd_, chunk, std::min(sizeof chunk, n - got.size()), 0);
            if (r > 0) got.insert(got.end(), chunk, chunk + r);
          }
        });
    return got;
  }

 private:
  int fd_;
};

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A raw listening socket on 127.0.0.1 and a free port.
class RawListener {
 public:
  explicit RawListener(int backlog = 16) {
    fd_ = RawSocket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(0, ::bind(fd_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a));
    EXPECT_EQ(0, ::listen(fd_.fd(), backlog));
    socklen_t len = sizeof a;
    ::getsockname(fd_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }
  // Waits (with a guard against hanging) for a pending connection before the
  // blocking accept; an invalid socket when none came.
  RawSocket Accept() {
    const bool pending = Eventually(
        [&] {
          pollfd p{fd_.fd(), POLLIN, 0};
          return ::poll(&p, 1, 0) > 0;
        },
        [] {});
    return pending ? RawSocket(::accept(fd_.fd(), nullptr, nullptr)) : RawSocket();
  }

 private:
  RawSocket fd_;
  std::uint16_t port_ = 0;
};

// A port with nobody listening on it: bound without listen for the life of
// the object, so that no other test can take it meanwhile; a connect to it is
// refused.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(0, ::bind(fd_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    ::getsockname(fd_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  RawSocket fd_;
  std::uint16_t port_ = 0;
};

// A raw client connected to 127.0.0.1:port (the kernel completes the
// handshake from the listen queue, so no accept is needed first).
inline RawSocket RawConnect(std::uint16_t port) {
  RawSocket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(0, ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a)) << std::strerror(errno);
  return s;
}

// Drives the framework by hand on the test thread: the event base is
// installed here, so this thread is the logic thread.
class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log = LogCapture::Install();
    zazadurad::MemoryMgr::Instance().Init();
    zazadurad::PacketMgr::Instance().Init();
    SocketMgr::Instance().SetEventBase(event_base_new());
  }
  void TearDown() override {
    SocketMgr::Instance().Release();
    zazadurad::PacketMgr::Instance().Release();
  }

  // One pass: the event base, then the dispatch.
  void Pass() {
    if (event_base* base = SocketMgr::Instance().EventBase()) event_base_loop(base, EVLOOP_NONBLOCK);
    zazadurad::PacketMgr::Instance().Update();
  }
  // Passes of the event base alone, so that queued messages stay queued.
  void PumpOnly() {
    if (event_base* base = SocketMgr::Instance().EventBase()) event_base_loop(base, EVLOOP_NONBLOCK);
  }
  bool PassUntil(const std::function<bool()>& condition) {
    return Eventually(condition, [this] { Pass(); });
  }
  bool PumpUntil(const std::function<bool()>& condition) {
    return Eventually(condition, [this] { PumpOnly(); });
  }

  // Connects the framework's key-1 connection to a raw peer of the test;
  // null (with a failure recorded) when either side did not come up.
  SocketEx* ConnectToPeer() {
    SocketEx* s = nullptr;
    ConnectAndAccept(s);
    return s;
  }

 private:
  void ConnectAndAccept(SocketEx*& out) {
    SocketEx* s = SocketMgr::Instance().Connect("127.0.0.1", listener.port(), -1);
    ASSERT_NE(s, nullptr);
    peer = listener.Accept();
    ASSERT_TRUE(peer.valid());
    out = s;
  }

 protected:

  TestLogic logic;
  LogCapture* log = nullptr;
  RawListener listener;
  RawSocket peer;
  // The peer sends with Q (the client receives with Q) and receives with P.
  PeerCipher peerSend = PeerCipher::Q();
  PeerCipher peerRecv = PeerCipher::P();
};

}  // namespace nettest

// ctest runs each test in its own process: the LogicMain singleton's ready and stopped flags never fall.
#include "client/logic_main.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/client_settings.h"
#include "client/notify_target.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wire_frames.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/socket_ex.h"
#include "zazadurad/socket_mgr.h"

namespace {

using client::LogicMain;
using zazadurad::Packet;
using Bytes = std::vector<std::uint8_t>;

// Only against hanging; no test relies on how fast anything happens.
constexpr auto kGuard = std::chrono::seconds(30);

// ---- messages that count themselves ----------------------------------------

// Live messages of the Counted types; every test ends with none left.
std::atomic<int> g_live{0};

template <class Layout, std::uint16_t Id>
class Counted final : public Layout {
 public:
  Counted() : Layout(Id) { g_live.fetch_add(1); }
  ~Counted() override { g_live.fetch_sub(1); }
};
using CountedLogin = Counted<protocol::LoginLayout, protocol::ReqUserLogin::kId>;
using CountedPing = Counted<protocol::EmptyLayout, protocol::ReqPing::kId>;
using CountedResult = Counted<protocol::ResultLayout, protocol::ResUserLogin::kId>;

CountedLogin* NewLogin(std::uint32_t account) {
  auto* login = new CountedLogin;
  login->account = account;
  std::strcpy(login->password, "pw");
  return login;
}

// The frames as the server must see them, written out by hand.
Bytes LoginFrame(std::uint32_t account) {
  return {0x78, 0x10, 0x00, 0x10, 0x20, 0x03, 0x00, 0x00,
          static_cast<std::uint8_t>(account >> 24), static_cast<std::uint8_t>(account >> 16),
          static_cast<std::uint8_t>(account >> 8), static_cast<std::uint8_t>(account),
          0x00, 0x02, 'p', 'w'};
}
const Bytes kPingFrame = {0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00};

// ---- the server end: a raw loopback socket with its own scrambler -------------

// The server's end receives with P and sends with Q (tests/support's scrambler,
// written from the seed pairs independently of the framework's).
using PeerCipher = testsupport::Scrambler;

class LoopbackPeer {
 public:
  LoopbackPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPeer() {
    Close(connection_);
    Close(listen_);
  }

  std::uint16_t Port() const { return port_; }
  // From now on every connection attempt to the port is refused.
  void StopListening() { Close(listen_); }
  bool Accept() {
    if (!WaitReadable(listen_)) return false;
    connection_ = ::accept(listen_, nullptr, nullptr);
    return connection_ >= 0;
  }
  void CloseConnection() { Close(connection_); }

  // The next whole frame, unscrambled; empty when the stream ends first.
  Bytes ReadFrame() {
    Bytes frame(8);
    if (!ReadExact(frame.data(), frame.size())) return {};
    const std::uint8_t key = receive_.KeyByte();
    for (std::uint8_t& byte : frame) byte ^= key;
    const std::size_t length = (frame[2] << 8) | frame[3];
    if (length < frame.size()) return {};
    frame.resize(length);
    if (!ReadExact(frame.data() + 8, length - 8)) return {};
    for (std::size_t i = 8; i < length; ++i) frame[i] ^= key;
    receive_.Step();
    return frame;
  }

  void SendFrame(Bytes frame) {
    frame = send_.Seal(std::move(frame));
    ASSERT_EQ(::send(connection_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  static bool WaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kGuard).count();
    return fd >= 0 && ::poll(&entry, 1, static_cast<int>(limit)) == 1;
  }
  bool ReadExact(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (!WaitReadable(connection_)) return false;
      const ssize_t got = ::recv(connection_, out, n, 0);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  int listen_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  PeerCipher receive_ = PeerCipher::P();
  PeerCipher send_ = PeerCipher::Q();
};

// ---- the windows' side: a notify target that records -----------------------

struct Posted {
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// Called on the logic thread, read on the test thread; lock_ guards everything.
// An accepted WM_LOGIC_PACKET makes the packet this object's, as it would be the
// UI thread's.
class RecordingTarget : public client::INotifyTarget {
 public:
  std::atomic<bool> accept{true};

  bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (message == client::WM_LOGIC_READY) {
      readyAtPost_ = LogicMain::Instance().IsReady();
      portAtPost_ = client::ClientSettings::Instance().serverPort;
    }
    if (!accept.load()) return false;
    posts_.push_back({message, wParam, lParam});
    if (message == client::WM_LOGIC_PACKET) owned_.emplace_back(client::PacketFromLParam(lParam));
    changed_.notify_all();
    return true;
  }

  std::vector<Posted> Posts() {
    std::lock_guard<std::mutex> hold(lock_);
    return posts_;
  }
  std::vector<std::uint32_t> Messages() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::uint32_t> messages;
    for (const Posted& post : posts_) messages.push_back(post.message);
    return messages;
  }
  // The first post of `message`, waiting for it if need be.
  std::optional<Posted> WaitFor(std::uint32_t message) {
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<Posted> found;
    changed_.wait_for(hold, kGuard, [&] {
      for (const Posted& post : posts_) {
        if (post.message == message) found = post;
      }
      return found.has_value();
    });
    return found;
  }
  bool ReadyAtPost() {
    std::lock_guard<std::mutex> hold(lock_);
    return readyAtPost_;
  }
  std::uint16_t PortAtPost() {
    std::lock_guard<std::mutex> hold(lock_);
    return portAtPost_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Posted> posts_;
  std::vector<std::unique_ptr<Packet>> owned_;
  bool readyAtPost_ = false;
  std::uint16_t portAtPost_ = 0;
};

using LogLines = testsupport::LogCapture;

constexpr char kConnectFailed[] = "远程服务器连接失败";
constexpr char kNoConnection[] = "无连接或连接已断开";

void WriteSettings(const std::string& file, std::uint16_t port) {
  testsupport::WriteBytes(file, "[Connect]\nIP = 127.0.0.1\nPort = " + std::to_string(port) + "\n");
}

// ---- the logic object driven by hand on the test thread ------------------------

// The test thread is the logic thread here (it installs the event base and runs
// the passes) and, between passes, plays the UI thread. Each test runs in a
// process of its own, so the process-wide managers start clean.
class LogicByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = LogLines::Install();
    WriteSettings(settingsFile_, peer_.Port());
    logic_.SetSettingsFile(settingsFile_);
    logic_.SetNotifyTarget(&target_);
    zazadurad::MemoryMgr::Instance().Init();
    zazadurad::PacketMgr::Instance().Init();
    zazadurad::SocketMgr::Instance().SetEventBase(event_base_new());
    ASSERT_FALSE(logic_.IsReady());
    ASSERT_TRUE(logic_.OnInit());
  }
  void TearDown() override {
    zazadurad::SocketMgr::Instance().Release();
    zazadurad::PacketMgr::Instance().Release();
    logic_.SetNotifyTarget(nullptr);
    EXPECT_EQ(g_live.load(), 0);
  }

  // The socket, dispatch and logic steps of one main-loop pass.
  void Pass() {
    event_base_loop(zazadurad::SocketMgr::Instance().EventBase(), EVLOOP_NONBLOCK);
    zazadurad::PacketMgr::Instance().Update();
    logic_.Update();
  }
  // Lets libevent write out what the last pass handed it.
  void Flush() {
    zazadurad::SocketMgr& sockets = zazadurad::SocketMgr::Instance();
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (sockets.PendingOutput(sockets.FindSocket(zazadurad::SocketMgr::kServerKey)) > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      event_base_loop(sockets.EventBase(), EVLOOP_NONBLOCK);
    }
  }
  void Connect() {
    ASSERT_TRUE(logic_.ConnectServer());
    ASSERT_TRUE(peer_.Accept());
    ASSERT_TRUE(logic_.IsConnected());
  }

  testsupport::TempDir dir_;
  std::string settingsFile_ = dir_.File(client::kClientSettingsFile);
  LoopbackPeer peer_;
  RecordingTarget target_;
  LogLines* log_ = nullptr;
  LogicMain& logic_ = LogicMain::Instance();
};

TEST_F(LogicByHand, InitLoadsTheSettingsBeforeTheReadyFlagRises) {
  EXPECT_TRUE(logic_.IsReady());
  EXPECT_EQ(client::ClientSettings::Instance().serverIp, "127.0.0.1");
  EXPECT_EQ(client::ClientSettings::Instance().serverPort, peer_.Port());
  ASSERT_EQ(target_.Messages(), std::vector<std::uint32_t>{client::WM_LOGIC_READY});
  EXPECT_EQ(target_.Posts()[0].wParam, 0u);
  EXPECT_EQ(target_.Posts()[0].lParam, 0);
  // Seen from inside the post: the flag was up and the file already read.
  EXPECT_TRUE(target_.ReadyAtPost());
  EXPECT_EQ(target_.PortAtPost(), peer_.Port());
  EXPECT_FALSE(logic_.ReleasesPackets());
}

TEST_F(LogicByHand, RequestsQueuedInOnePassGoOutInOrderOnThatPass) {
  Connect();
  logic_.PushRequest(NewLogin(111));
  logic_.PushRequest(new CountedPing);
  EXPECT_EQ(logic_.QueuedRequests(), 2u);

  Pass();
  EXPECT_EQ(logic_.QueuedRequests(), 0u);
  EXPECT_EQ(g_live.load(), 0);  // both released once sent
  Flush();
  EXPECT_EQ(peer_.ReadFrame(), LoginFrame(111));
  EXPECT_EQ(peer_.ReadFrame(), kPingFrame);

  // An empty queue sends nothing: the next request is the very next frame,
  // scrambled with the next key of the schedule.
  Pass();
  Pass();
  logic_.PushRequest(NewLogin(222));
  Pass();
  Flush();
  EXPECT_EQ(peer_.ReadFrame(), LoginFrame(222));
}

TEST_F(LogicByHand, RequestsAreReleasedWhenThereIsNoConnection) {
  logic_.PushRequest(NewLogin(111));
  logic_.PushRequest(new CountedPing);
  Pass();
  EXPECT_EQ(logic_.QueuedRequests(), 0u);
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(log_->CountContaining(kNoConnection), 2);

  // Not connected: released at once, never queued.
  logic_.SendIfConnected(new CountedPing);
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(logic_.QueuedRequests(), 0u);
}

TEST_F(LogicByHand, SendIfConnectedQueuesWhileConnected) {
  Connect();
  logic_.SendIfConnected(new CountedPing);
  EXPECT_EQ(logic_.QueuedRequests(), 1u);
  Pass();
  Flush();
  EXPECT_EQ(peer_.ReadFrame(), kPingFrame);
}

TEST_F(LogicByHand, ConnectAndSendConnectsOnDemand) {
  EXPECT_FALSE(logic_.IsConnected());
  EXPECT_TRUE(logic_.ConnectAndSend(NewLogin(111)));
  ASSERT_TRUE(peer_.Accept());
  EXPECT_TRUE(logic_.IsConnected());
  Pass();
  Flush();
  EXPECT_EQ(peer_.ReadFrame(), LoginFrame(111));
}

TEST_F(LogicByHand, ConnectAndSendWhileConnectedMakesNoAttempt) {
  Connect();
  // Any attempt now would be refused and make the call fail.
  peer_.StopListening();
  EXPECT_TRUE(logic_.ConnectAndSend(NewLogin(111)));
  EXPECT_EQ(log_->CountContaining(kConnectFailed), 0);
  Pass();
  Flush();
  EXPECT_EQ(peer_.ReadFrame(), LoginFrame(111));
}

TEST_F(LogicByHand, ConnectAndSendReleasesTheRequestWhenTheServerIsUnreachable) {
  peer_.StopListening();
  EXPECT_FALSE(logic_.ConnectAndSend(NewLogin(111)));
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(logic_.QueuedRequests(), 0u);
  EXPECT_FALSE(logic_.IsConnected());
  EXPECT_EQ(log_->CountContaining(kConnectFailed), 1);
  // The user may press the button again: a second attempt, failing the same way.
  EXPECT_FALSE(logic_.ConnectAndSend(NewLogin(111)));
  EXPECT_EQ(log_->CountContaining(kConnectFailed), 2);
}

TEST_F(LogicByHand, AReceivedPacketIsPostedOrReleased) {
  struct Case {
    const char* name;
    bool withTarget;
    bool accept;
    bool posted;
  };
  const Case cases[] = {
      {"accepted", true, true, true},
      {"refused", true, false, false},
      {"no notify target", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    target.accept = c.accept;
    logic_.SetNotifyTarget(c.withTarget ? &target : nullptr);
    auto* packet = new CountedResult;
    packet->result = 2;
    logic_.OnPacket(packet);
    if (c.posted) {
      ASSERT_EQ(target.Posts().size(), 1u);
      EXPECT_EQ(target.Posts()[0].message, client::WM_LOGIC_PACKET);
      EXPECT_EQ(target.Posts()[0].wParam, protocol::ResUserLogin::kId);
      EXPECT_EQ(target.Posts()[0].lParam, client::PacketToLParam(packet));
      EXPECT_EQ(g_live.load(), 1);  // the receiver's now
    } else {
      EXPECT_TRUE(target.Posts().empty());
      EXPECT_EQ(g_live.load(), 0);
    }
    logic_.SetNotifyTarget(nullptr);
  }  // each target releases what it accepted
  EXPECT_EQ(g_live.load(), 0);
}

TEST_F(LogicByHand, ALostConnectionIsPosted) {
  Connect();
  peer_.CloseConnection();
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (logic_.IsConnected() && std::chrono::steady_clock::now() < deadline) Pass();
  EXPECT_FALSE(logic_.IsConnected());
  const std::vector<std::uint32_t> expected{client::WM_LOGIC_READY, client::WM_LOGIC_DISCONNECTED};
  ASSERT_EQ(target_.Messages(), expected);
  EXPECT_EQ(target_.Posts()[1].wParam, 0u);
  EXPECT_EQ(target_.Posts()[1].lParam, 0);
}

// ---- the logic object on its own thread, through the framework's main loop ----

class LogicOnItsThread : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = LogLines::Install();
    WriteSettings(settingsFile_, peer_.Port());
    logic_.SetSettingsFile(settingsFile_);
    logic_.SetNotifyTarget(&target_);
  }
  void TearDown() override {
    StopAndJoin();
    logic_.SetNotifyTarget(nullptr);
    EXPECT_EQ(g_live.load(), 0);
  }

  void Start(LogicMain::StartupFn startup = &zazadurad::GameMain::Startup) {
    thread_ = std::thread([this, startup] { logic_.RunLogicThread(startup); });
  }
  void StopAndJoin() {
    if (!thread_.joinable()) return;
    logic_.Stop();
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!logic_.IsStopped() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(logic_.IsStopped());
    thread_.join();
  }

  testsupport::TempDir dir_;
  std::string settingsFile_ = dir_.File(client::kClientSettingsFile);
  LoopbackPeer peer_;
  RecordingTarget target_;
  LogLines* log_ = nullptr;
  LogicMain& logic_ = LogicMain::Instance();
  std::thread thread_;
};

TEST_F(LogicOnItsThread, LoginRoundTripThenLostConnection) {
  Start();
  ASSERT_EQ(logic_.WaitUntilReady(std::chrono::milliseconds(1)), LogicMain::StartResult::Ready);
  // The UI thread reads what the logic thread loaded, ordered by the flag.
  EXPECT_EQ(client::ClientSettings::Instance().serverPort, peer_.Port());

  EXPECT_TRUE(logic_.ConnectAndSend(NewLogin(111)));
  ASSERT_TRUE(peer_.Accept());
  EXPECT_EQ(peer_.ReadFrame(), LoginFrame(111));

  peer_.SendFrame({0x78, 0x10, 0x00, 0x09, 0x50, 0x03, 0x00, 0x00, 0x02});
  const std::optional<Posted> packet = target_.WaitFor(client::WM_LOGIC_PACKET);
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->wParam, protocol::ResUserLogin::kId);
  auto* response = static_cast<protocol::ResUserLogin*>(client::PacketFromLParam(packet->lParam));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->id, protocol::ResUserLogin::kId);
  EXPECT_EQ(response->result, 2);
  EXPECT_EQ(response->source, nullptr);  // the connection stays on the logic thread

  peer_.CloseConnection();
  EXPECT_TRUE(target_.WaitFor(client::WM_LOGIC_DISCONNECTED).has_value());
  EXPECT_FALSE(logic_.IsConnected());

  StopAndJoin();
  EXPECT_FALSE(logic_.InitFailed());
}

TEST_F(LogicOnItsThread, RequestsPushedWhileTheLoopRunsAllGoOutOnceInOrder) {
  Start();
  ASSERT_EQ(logic_.WaitUntilReady(std::chrono::milliseconds(1)), LogicMain::StartResult::Ready);
  ASSERT_TRUE(logic_.ConnectServer());
  ASSERT_TRUE(peer_.Accept());
  constexpr std::uint32_t kCount = 300;
  for (std::uint32_t account = 1; account <= kCount; ++account) logic_.SendIfConnected(NewLogin(account));
  for (std::uint32_t account = 1; account <= kCount; ++account) {
    ASSERT_EQ(peer_.ReadFrame(), LoginFrame(account));
  }
  // The last frame left the socket after the pass that released its request.
  EXPECT_EQ(g_live.load(), 0);
}

TEST_F(LogicOnItsThread, AStartThatFailsBeforeInitEndsBothWaits) {
  // A framework that gives up before it reaches OnInit.
  Start([](zazadurad::GameMain*) {});
  EXPECT_EQ(logic_.WaitUntilReady(std::chrono::milliseconds(1)), LogicMain::StartResult::Failed);
  EXPECT_FALSE(logic_.IsReady());
  EXPECT_TRUE(logic_.InitFailed());
  StopAndJoin();  // would poll forever without the wrapper's stopped flag
  EXPECT_TRUE(target_.Posts().empty());
}

// ---- the packet window list --------------------------------------------------

class Window : public client::IPacketWindow {
 public:
  Window(std::string name, std::vector<std::string>* seen) : name_(std::move(name)), seen_(seen) {}
  void OnLogicPacket(std::uint16_t id, Packet* packet) override {
    seen_->push_back(name_ + ":" + std::to_string(id));
    if (packet != nullptr) {
      EXPECT_EQ(packet->id, id);
    }
    if (onPacket) onPacket(id);
  }
  std::function<void(std::uint16_t)> onPacket;

 private:
  std::string name_;
  std::vector<std::string>* seen_;
};

// Public members: the table of cases below acts on the fixture from lambdas.
class PacketWindows : public ::testing::Test {
 public:
  PacketWindows() {
    for (const char* name : {"A", "B", "C", "D", "E"}) windows_.emplace(name, std::make_unique<Window>(name, &seen_));
  }
  Window& W(const std::string& name) { return *windows_.at(name); }
  void List(std::initializer_list<const char*> names) {
    for (const char* name : names) list_.AddPacketWindow(&W(name));
  }
  std::vector<std::string> Order() {
    seen_.clear();
    list_.Forward(1, nullptr);
    std::vector<std::string> order;
    for (const std::string& entry : seen_) order.push_back(entry.substr(0, entry.find(':')));
    seen_.clear();
    return order;
  }
  static Packet* NewResult(std::uint16_t id = protocol::ResUserLogin::kId) {
    auto* packet = new CountedResult;
    packet->id = id;
    return packet;
  }

  std::vector<std::string> seen_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  client::PacketWindowList list_;
};

TEST_F(PacketWindows, KeepsInsertionOrderAndListsAWindowOnce) {
  List({"C", "A", "B", "A", "C"});
  list_.AddPacketWindow(nullptr);
  EXPECT_EQ(list_.Size(), 3u);
  EXPECT_EQ(Order(), (std::vector<std::string>{"C", "A", "B"}));

  list_.RemovePacketWindow(&W("A"));
  list_.RemovePacketWindow(&W("E"));  // absent: nothing happens
  EXPECT_EQ(Order(), (std::vector<std::string>{"C", "B"}));
  EXPECT_FALSE(list_.Contains(&W("A")));
}

TEST_F(PacketWindows, ChangesDuringForwardingNeitherSkipNorRepeat) {
  struct Case {
    const char* name;
    std::function<void(PacketWindows&)> byB;  // what B does on receiving
    std::vector<std::string> delivered;
    std::vector<std::string> listedAfter;
  };
  const std::vector<Case> cases = {
      {"removes a later window", [](PacketWindows& t) { t.list_.RemovePacketWindow(&t.W("C")); },
       {"A", "B", "D"}, {"A", "B", "D"}},
      {"removes an earlier window", [](PacketWindows& t) { t.list_.RemovePacketWindow(&t.W("A")); },
       {"A", "B", "C", "D"}, {"B", "C", "D"}},
      {"removes itself", [](PacketWindows& t) { t.list_.RemovePacketWindow(&t.W("B")); },
       {"A", "B", "C", "D"}, {"A", "C", "D"}},
      {"ends itself and stays listed", [](PacketWindows&) {}, {"A", "B", "C", "D"}, {"A", "B", "C", "D"}},
      {"adds a window", [](PacketWindows& t) { t.list_.AddPacketWindow(&t.W("E")); },
       {"A", "B", "C", "D", "E"}, {"A", "B", "C", "D", "E"}},
      {"removes every other window",
       [](PacketWindows& t) {
         for (const char* name : {"A", "C", "D"}) t.list_.RemovePacketWindow(&t.W(name));
       },
       {"A", "B"}, {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"A", "B", "C", "D", "E"}) list_.RemovePacketWindow(&W(name));
    List({"A", "B", "C", "D"});
    bool once = true;
    W("B").onPacket = [&](std::uint16_t) {
      if (once) c.byB(*this);
      once = false;
    };
    EXPECT_EQ(Order(), c.delivered);
    W("B").onPacket = nullptr;
    EXPECT_EQ(Order(), c.listedAfter);
  }
}

TEST_F(PacketWindows, ANestedForwardKeepsTheOuterPosition) {
  List({"A", "B", "C"});
  // A runs a nested loop that delivers the next packet before A returns; B
  // leaves the list during that inner delivery.
  W("A").onPacket = [&](std::uint16_t id) {
    if (id == 1) list_.Forward(2, nullptr);
  };
  W("B").onPacket = [&](std::uint16_t id) {
    if (id == 2) list_.RemovePacketWindow(&W("B"));
  };
  list_.Forward(1, nullptr);
  EXPECT_EQ(seen_, (std::vector<std::string>{"A:1", "A:2", "B:2", "C:2", "C:1"}));
}

TEST_F(PacketWindows, ReleasesThePacketAfterForwarding) {
  List({"A", "B"});
  int aliveDuringCall = 0;
  W("B").onPacket = [&](std::uint16_t) { aliveDuringCall = g_live.load(); };
  list_.Forward(protocol::ResUserLogin::kId, NewResult());
  EXPECT_EQ(aliveDuringCall, 1);
  EXPECT_EQ(g_live.load(), 0);

  // Nobody handles the id, or nobody is listed: released all the same.
  list_.Forward(0x5099, NewResult(0x5099));
  client::PacketWindowList empty;
  empty.Forward(protocol::ResUserLogin::kId, NewResult());
  EXPECT_EQ(g_live.load(), 0);
}

TEST_F(PacketWindows, ANullPacketReachesEveryWindowAndIsNotReleased) {
  List({"A", "B"});
  list_.Forward(7, nullptr);
  EXPECT_EQ(seen_, (std::vector<std::string>{"A:7", "B:7"}));
}

TEST_F(PacketWindows, AThrowingReceiverStillLeavesThePacketReleased) {
  List({"A", "B"});
  W("A").onPacket = [](std::uint16_t) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(list_.Forward(protocol::ResUserLogin::kId, NewResult()), std::runtime_error);
  EXPECT_EQ(g_live.load(), 0);
  W("A").onPacket = nullptr;
  EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace

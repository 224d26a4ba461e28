// The framework's own client side against a tarvel-server child process: the
// connection, the cipher, the receive path and the dispatch of this process
// are the ones the desktop client runs on, so an account made with
// `tarvel-server user add` signing in and receiving the day here is the
// end-to-end check of the pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/messages.h"
#include "server_process.h"
#include "zazadurad/game_main.h"
#include "zazadurad/socket_mgr.h"

namespace {

using namespace std::chrono_literals;

// Sends queued requests from its Update (the socket manager sends on the
// logic thread only) and counts what arrives. lock_ guards pending_ and ids_.
class ClientLogic : public zazadurad::GameMain {
 public:
  // The socket manager can wire a connection only once the loop owns the
  // event base; the desktop client waits for the same flag.
  bool OnInit() override {
    ready_.store(true);
    return true;
  }
  bool Ready() const { return ready_.load(); }
  void OnShutdown() override {}
  void OnExit() override {}
  bool ReleasesPackets() override { return true; }
  void OnDisconnect(zazadurad::SocketEx*) override { disconnected_.store(true); }
  void Update() override {
    std::vector<zazadurad::Packet*> batch;
    {
      std::lock_guard<std::mutex> guard(lock_);
      batch.swap(pending_);
    }
    zazadurad::SocketMgr& sockets = zazadurad::SocketMgr::Instance();
    for (zazadurad::Packet* p : batch) {
      sockets.SendPacket(p, sockets.FindSocket(zazadurad::SocketMgr::kServerKey));
      delete p;
    }
  }
  void OnPacket(zazadurad::Packet* packet) override {
    std::uint8_t result = 0;
    if (auto* login = dynamic_cast<protocol::ResUserLogin*>(packet)) result = login->result;
    std::lock_guard<std::mutex> guard(lock_);
    ids_.push_back(packet->id);
    if (packet->id == protocol::ResUserLogin::kId) loginResult_ = result;
  }

  // Any thread; takes ownership.
  void Push(zazadurad::Packet* p) {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(p);
  }
  std::size_t Count(std::uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(std::count(ids_.begin(), ids_.end(), id));
  }
  int LoginResult() {
    std::lock_guard<std::mutex> guard(lock_);
    return loginResult_;
  }
  bool Disconnected() const { return disconnected_.load(); }

 private:
  std::mutex lock_;
  std::vector<zazadurad::Packet*> pending_;
  std::vector<std::uint16_t> ids_;
  int loginResult_ = -1;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> ready_{false};
};

TEST(FrameworkClientTest, AccountFromUserAddSignsInAndReceivesTheDay) {
  wiretest::ServerProcess server;
  ASSERT_EQ(server.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server.Start({"--start-slot", "240"}));

  ClientLogic logic;
  std::thread loop([&] { zazadurad::GameMain::Startup(&logic); });
  struct Joiner {
    ClientLogic& logic;
    std::thread& loop;
    ~Joiner() {
      logic.Stop();
      loop.join();
    }
  } joiner{logic, loop};
  const auto guard = std::chrono::steady_clock::now() + 30s;
  while (!logic.Ready() && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(1ms);
  zazadurad::SocketMgr& sockets = zazadurad::SocketMgr::Instance();
  ASSERT_NE(sockets.Connect("127.0.0.1", server.Port(), -1), nullptr);
  auto* login = zazadurad::CreateMessage<protocol::ReqUserLogin>();
  ASSERT_NE(login, nullptr);
  login->account = 1001;
  std::strcpy(login->password, "pw1");
  logic.Push(login);

  while (logic.Count(protocol::ResUpdateRecord::kId) < 241u * 8 && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(logic.LoginResult(), 0);
  EXPECT_EQ(logic.Count(protocol::ResUserData::kId), 1u);
  EXPECT_EQ(logic.Count(protocol::ResPromoting::kId), 1u);
  EXPECT_EQ(logic.Count(protocol::ResUpdateRecord::kId), 241u * 8);
  EXPECT_FALSE(logic.Disconnected());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace

// The desktop client's connection broken in each way a network can break it,
// against a scripted server of the test's own on a free loopback port: the
// server dies in the middle of a frame, closes cleanly, stops answering pings,
// or sends a broken frame. Each time the user signs in, live records are
// arriving, and then the fault: the client shows "网络断开，请重启软件!" once and
// ends with 0. The test process runs under AddressSanitizer's leak check, so a
// packet the client did not release fails it at exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <thread>

#include "../server/wire_client.h"
#include "../shell/shell_test_support.h"
#include "protocol/messages.h"
#include "shell/dialog_template.h"
#include "shell/shell_texts.h"
#include "shell/tarvel_client_app.h"
#include "shell/tarvel_client_dlg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using wiretest::Scrambler;

enum class Fault {
  kDiesMidFrame,   // half a frame, then the connection is reset
  kClosesCleanly,  // FIN at a frame boundary
  kStopsAnsweringPings,
  kBrokenFrame,    // a frame with a bad magic number
};

// The server end of one connection, on a thread of its own: answers the
// login, sends the day so far and keeps sending live records while it answers
// pings; after the first ping (the client's heartbeat is running then) it
// sends a burst of records and comments, so that packets are in flight, and
// breaks the connection as told, or answers no ping any more. Blocking socket calls, each bounded by poll.
class FakeServer {
 public:
  explicit FakeServer(Fault fault) : fault_(fault) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) ::close(connection_);
    if (listener_ >= 0) ::close(listener_);
  }

  std::uint16_t Port() const { return port_; }
  bool FaultDone() const { return faultDone_; }
  bool ClientClosed() const { return clientClosed_; }
  int PingsAnswered() const { return pingsAnswered_; }

 private:
  static constexpr int kPollMs = 20;

  void Serve() {
    // Waits for the client, bounded by the guard and by the test's end.
    QElapsedTimer clock;
    clock.start();
    while (!stop_ && connection_ < 0 && clock.elapsed() < shell_test::kGuardMs) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) > 0) connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    int slot = 0;
    while (!stop_ && connection_ >= 0 && !clientClosed_ && clock.elapsed() < shell_test::kGuardMs) {
      if (!Receive()) break;
      while (auto request = Cut()) {
        if (request->id == protocol::ReqUserLogin::kId) SignIn(static_cast<protocol::ReqUserLogin&>(*request));
        if (request->id == protocol::ReqPing::kId) {
          if (fault_ == Fault::kStopsAnsweringPings && pingsAnswered_ > 0) {
            faultDone_ = true;  // from now on the pings go unanswered
            continue;
          }
          Send(*Make<protocol::ResPing>([](auto&) {}));
          ++pingsAnswered_;
          if (signedIn_ && fault_ != Fault::kStopsAnsweringPings) {
            Burst();
            Break();
            return;
          }
        }
      }
      if (signedIn_ && slot < 240) SendMinute(slot++);
    }
  }

  // Waits up to one poll interval; false when the client has gone.
  bool Receive() {
    pollfd p{connection_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) return true;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      clientClosed_ = true;
      return false;
    }
    inbox_.insert(inbox_.end(), buffer, buffer + n);
    return true;
  }

  std::unique_ptr<zazadurad::Packet> Cut() {
    if (inbox_.size() < zazadurad::Packet::kHeaderSize) return nullptr;
    std::uint8_t head[4];
    for (int i = 0; i < 4; ++i) head[i] = inbox_[i] ^ receive_.KeyByte();
    const std::size_t length = static_cast<std::size_t>(head[2] << 8 | head[3]);
    if (length < zazadurad::Packet::kHeaderSize || inbox_.size() < length) return nullptr;
    Bytes frame(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(length));
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(length));
    receive_.Seal(frame.data(), frame.size());
    const auto id = static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
    std::unique_ptr<zazadurad::Packet> m(zazadurad::PacketCreator::Instance().CreatePacket(id));
    if (!m) return nullptr;
    zazadurad::PacketStream in = zazadurad::PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(length));
    try {
      m->Serialize(in, true);
    } catch (const zazadurad::EndOfData&) {
      return nullptr;
    }
    return m;
  }

  template <class M, class Fill>
  static std::unique_ptr<M> Make(Fill fill) {
    std::unique_ptr<M> m(M::Create());
    fill(*m);
    return m;
  }

  // The frame scrambled with the next key.
  Bytes Seal(zazadurad::Packet& m) {
    Bytes frame(zazadurad::Packet::kMaxFrame);
    zazadurad::PacketStream out(frame.data(), static_cast<std::uint32_t>(frame.size()));
    m.Serialize(out, false);
    m.Finalize(out);
    frame.resize(out.end);
    send_.Seal(frame.data(), frame.size());
    return frame;
  }
  void SendBytes(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void Send(zazadurad::Packet& m) { SendBytes(Seal(m)); }

  void SignIn(const protocol::ReqUserLogin& login) {
    Send(*Make<protocol::ResUserLogin>([](auto& m) { m.result = 0; }));
    Send(*Make<protocol::ResUserData>([&](auto& m) {
      m.account = login.account;
      std::strcpy(m.phone, "13800000000");
      m.registeredAt = 1425340800;
    }));
    Send(*Make<protocol::ResPromoting>([](auto& m) { std::strcpy(m.text, "promotion"); }));
    signedIn_ = true;
  }

  void SendMinute(int slot) {
    const int minutes = slot <= 120 ? 9 * 60 + 30 + slot : 13 * 60 + slot - 120;
    for (std::uint8_t code = 0; code < 8; ++code) {
      Send(*Make<protocol::ResUpdateRecord>([&](auto& m) {
        m.series = code;
        m.index = static_cast<std::uint16_t>(slot);
        m.hour = static_cast<std::uint8_t>(minutes / 60);
        m.minute = static_cast<std::uint8_t>(minutes % 60);
        m.value = 3600.0 + ((slot * 7 + code * 3) % 23) - 11.0;
      }));
    }
  }

  // Records and comments in one go, so that the client still has packets in
  // its queues when the connection breaks.
  void Burst() {
    Bytes burst;
    for (int i = 0; i < 200; ++i) {
      auto record = Make<protocol::ResUpdateRecord>([&](auto& m) {
        m.series = static_cast<std::uint8_t>(i % 8);
        m.index = static_cast<std::uint16_t>(i % 241);
        m.hour = 9;
        m.minute = static_cast<std::uint8_t>(30 + i % 30);
        m.value = 3500.0 + i;
      });
      const Bytes frame = Seal(*record);
      burst.insert(burst.end(), frame.begin(), frame.end());
      if (i % 50 == 0) {
        auto comment = Make<protocol::ResBroadcastMsg>([](auto& m) { std::strcpy(m.text, "10:31"); });
        const Bytes text = Seal(*comment);
        burst.insert(burst.end(), text.begin(), text.end());
      }
    }
    SendBytes(burst);
  }

  void Break() {
    switch (fault_) {
      case Fault::kDiesMidFrame: {
        auto record = Make<protocol::ResUpdateRecord>([](auto& m) { m.value = 1.0; });
        const Bytes frame = Seal(*record);
        SendBytes(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2)));
        // A process that dies has its connections reset when input is left
        // unread; a zero linger time makes the close do the same.
        const linger reset{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection_);
        connection_ = -1;
        break;
      }
      case Fault::kClosesCleanly:
        ::shutdown(connection_, SHUT_RDWR);
        break;
      case Fault::kBrokenFrame: {
        auto ping = Make<protocol::ResPing>([](auto&) {});
        Bytes frame = Seal(*ping);
        frame[0] ^= 0xFF;  // magic no longer 0x7810
        SendBytes(frame);
        break;
      }
      case Fault::kStopsAnsweringPings:
        break;
    }
    faultDone_ = true;
  }

  const Fault fault_;
  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  Bytes inbox_;
  Scrambler send_ = Scrambler::Q();     // the accepting side sends with Q
  Scrambler receive_ = Scrambler::P();  // and receives with P
  bool signedIn_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> faultDone_{false};
  std::atomic<bool> clientClosed_{false};
  std::atomic<int> pingsAnswered_{0};
  std::thread thread_;  // last: started once everything above is set up
};

QWidget* LoginDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->objectName() == QStringLiteral("130") && modal->isVisible() ? modal : nullptr;
}

bool MainWindowShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<shell::CTarvelClientDlg*>(widget)) return window->isVisible();
  }
  return false;
}

class ClientFault : public shell_test::ShellTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    TalkToServer();
  }
};

TEST_P(ClientFault, EndsWithTheDisconnectionNoticeAndExitCodeZero) {
  FakeServer server(GetParam());
  WriteSettings("[Connect]\nIP = 127.0.0.1\nPort = " + std::to_string(server.Port()) + "\n");

  // The user signs in as soon as the login dialog is up; a guard ends the
  // client should the disconnection never come.
  bool signedIn = false;
  QElapsedTimer clock;
  clock.start();
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (QWidget* login = LoginDialog(); login != nullptr && !signedIn) {
      shell::Control<QLineEdit>(login, 1002)->setText(QStringLiteral("10001"));
      shell::Control<QLineEdit>(login, 1003)->setText(QStringLiteral("secret"));
      shell::Control<QPushButton>(login, shell::kIdOk)->click();
    }
    signedIn = signedIn || MainWindowShown();
    if (clock.elapsed() > shell_test::kGuardMs) {
      ADD_FAILURE() << "no disconnection within the guard";
      QCoreApplication::exit(0);
    }
  });
  user.start(20);

  shell::CTarvelClientApp app;
  const int code = app.Run();
  user.stop();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(signedIn);
  EXPECT_TRUE(server.FaultDone());
  EXPECT_GT(server.PingsAnswered(), 0);
  EXPECT_EQ(boxes, QStringList{QString::fromUtf8(shell::texts::kDisconnected)});
  if (GetParam() == Fault::kStopsAnsweringPings) {
    // The client gave up on the silent server and closed the connection itself.
    EXPECT_TRUE(shell_test::PumpUntil([&] { return server.ClientClosed(); }));
  }
}

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
  switch (info.param) {
    case Fault::kDiesMidFrame: return "DiesMidFrame";
    case Fault::kClosesCleanly: return "ClosesCleanly";
    case Fault::kStopsAnsweringPings: return "StopsAnsweringPings";
    case Fault::kBrokenFrame: return "SendsABrokenFrame";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ClientFault,
                         ::testing::Values(Fault::kDiesMidFrame, Fault::kClosesCleanly, Fault::kStopsAnsweringPings,
                                           Fault::kBrokenFrame),
                         FaultName);

}  // namespace

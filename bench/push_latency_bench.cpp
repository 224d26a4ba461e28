// Push -> window: from a server writing one ResUpdateRecord frame to the
// client's main-window handler receiving it (logic thread read, decode,
// OnPacket, the posted LogicEvent delivered on the UI thread by Qt), against
// a raw loopback TCP ping-pong of the same frame size (one way = half the
// round trip). One record at a time, each after a random pause of up to a
// millisecond so that arrivals fall at every phase of the logic thread's
// pass; p50 and p99 of each. Also reported, without a ratio: the p50 of one
// loopback write to a thread asleep in a read (see RawColdHop).
//
// The server end is a plain socket in this program writing frames scrambled
// with the accepting side's cipher; the client end is the real logic object
// (client::LogicMain on the framework's main loop) and a QWidget standing in
// for the main window. Writes its rows as Google Benchmark JSON, so
// scripts/bench puts them into its table:
//   push_latency_bench [--benchmark_out=FILE] [--records=N]   (default 10000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/client_settings.h"
#include "client/logic_main.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "ui/notify_target.h"
#include "zazadurad/fsm.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Ns(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// Percentile of sorted samples, nearest rank.
double Percentile(std::vector<std::int64_t> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(samples.size()));
  return static_cast<double>(samples[std::min(rank, samples.size() - 1)]);
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, bytes, n);
    if (r <= 0) return false;
    bytes += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

int ListenLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

void NoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The frame of record `index`, scrambled with the sender's current key.
std::vector<std::uint8_t> RecordFrame(std::uint16_t index, zazadurad::FSM& cipher) {
  auto* m = protocol::ResUpdateRecord::Create();
  m->series = 0;
  m->index = index;
  m->hour = 10;
  m->minute = 0;
  m->value = 3000.0 + index;
  std::vector<std::uint8_t> frame(zazadurad::Packet::kMaxFrame);
  zazadurad::PacketStream s(frame.data(), frame.size());
  m->Serialize(s, false);
  m->Finalize(s);
  frame.resize(s.end);
  delete m;
  cipher.Scramble(frame.data(), frame.size());
  cipher.Advance();
  return frame;
}

// Hands each sample's completion from the receiving thread to the sender.
struct Handshake {
  std::mutex lock;
  std::condition_variable cv;
  std::size_t received = 0;  // guarded by lock
  void Done() {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++received;
    }
    cv.notify_one();
  }
  void WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return received >= n; });
  }
};

// The main window's stand-in: takes each posted packet, stamps its arrival.
class Receiver final : public QWidget {
 public:
  Receiver(std::vector<Clock::time_point>& arrived, Handshake& handshake)
      : arrived_(arrived), handshake_(handshake) {}
  bool event(QEvent* event) override {
    if (event->type() != ui::LogicEvent::EventType()) return QWidget::event(event);
    const Clock::time_point now = Clock::now();
    auto* logic = static_cast<ui::LogicEvent*>(event);
    zazadurad::Packet* packet = logic->TakePacket();
    if (packet != nullptr && packet->id == protocol::ResUpdateRecord::kId) {
      const auto* record = static_cast<protocol::ResUpdateRecord*>(packet);
      if (record->index < arrived_.size()) arrived_[record->index] = now;
      delete packet;
      handshake_.Done();
    } else {
      delete packet;
    }
    return true;
  }

 private:
  std::vector<Clock::time_point>& arrived_;
  Handshake& handshake_;
};

std::vector<std::int64_t> PushToWindow(std::size_t records, int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<Clock::time_point> sent(records), arrived(records);
  Handshake handshake;
  Receiver receiver(arrived, handshake);
  ui::QtNotifyTarget target(&receiver);

  std::uint16_t port = 0;
  const int listener = ListenLoopback(port);
  const std::filesystem::path settings =
      std::filesystem::temp_directory_path() / ("tarvel_push_bench_" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream file(settings);
    file << "[Connect]\nIP = 127.0.0.1\nPort = " << port << "\n";
  }
  client::LogicMain& logic = client::LogicMain::Instance();
  logic.SetSettingsFile(settings.string());
  logic.SetNotifyTarget(&target);
  std::thread logicThread([&logic] { logic.RunLogicThread(); });
  if (logic.WaitUntilReady(std::chrono::milliseconds(1)) != client::LogicMain::StartResult::Ready) {
    std::fprintf(stderr, "logic thread did not start\n");
    std::exit(1);
  }
  if (!logic.ConnectServer()) {
    std::fprintf(stderr, "cannot connect to 127.0.0.1:%u\n", port);
    std::exit(1);
  }
  const int server = ::accept(listener, nullptr, nullptr);
  NoDelay(server);

  std::thread sender([&] {
    zazadurad::FSM cipher{zazadurad::kSeedQ};  // an accepted connection sends with Q
    std::mt19937 random(14);
    std::uniform_int_distribution<int> pause(0, 999);
    for (std::size_t i = 0; i < records; ++i) {
      const std::vector<std::uint8_t> frame = RecordFrame(static_cast<std::uint16_t>(i), cipher);
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      sent[i] = Clock::now();
      if (!WriteAll(server, frame.data(), frame.size())) break;
      handshake.WaitFor(i + 1);
    }
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  sender.join();

  logic.SetNotifyTarget(nullptr);
  target.Detach();
  logic.Stop();
  logicThread.join();
  ::close(server);
  ::close(listener);
  std::filesystem::remove(settings);

  std::vector<std::int64_t> latencies;
  for (std::size_t i = 0; i < records; ++i) latencies.push_back(Ns(arrived[i] - sent[i]));
  return latencies;
}

// The same frame size over a bare loopback TCP connection: a ping-pong
// through an echoing thread, one way taken as half the round trip.
std::vector<std::int64_t> RawOneWay(std::size_t records, std::size_t frameSize) {
  std::uint16_t port = 0;
  const int listener = ListenLoopback(port);
  const int client = ConnectLoopback(port);
  const int echo = ::accept(listener, nullptr, nullptr);
  NoDelay(client);
  NoDelay(echo);
  std::thread echoer([&] {
    std::vector<std::uint8_t> buffer(frameSize);
    while (ReadAll(echo, buffer.data(), frameSize) && WriteAll(echo, buffer.data(), frameSize)) {
    }
  });
  std::vector<std::uint8_t> frame(frameSize, 0x5A), back(frameSize);
  std::vector<std::int64_t> oneWay;
  std::mt19937 random(14);
  std::uniform_int_distribution<int> pause(0, 999);
  for (std::size_t i = 0; i < records; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    const Clock::time_point start = Clock::now();
    if (!WriteAll(client, frame.data(), frameSize) || !ReadAll(client, back.data(), frameSize)) break;
    oneWay.push_back(Ns(Clock::now() - start) / 2);
  }
  ::shutdown(client, SHUT_RDWR);
  echoer.join();
  ::close(client);
  ::close(echo);
  ::close(listener);
  return oneWay;
}

// One write to a thread asleep in a blocking read on loopback, the time from
// before the write to the read's return, with the same pauses: the cost of
// one wake-up of a sleeping thread. Push -> window has two of them (the logic
// thread, then the UI thread), while the ping-pong's return leg finds a
// thread that went to sleep microseconds earlier. Reported beside the
// baseline, not as one.
std::vector<std::int64_t> RawColdHop(std::size_t records, std::size_t frameSize) {
  std::uint16_t port = 0;
  const int listener = ListenLoopback(port);
  const int writer = ConnectLoopback(port);
  const int reader = ::accept(listener, nullptr, nullptr);
  NoDelay(writer);
  std::vector<Clock::time_point> arrived(records);
  Handshake handshake;
  std::thread receiver([&] {
    std::vector<std::uint8_t> buffer(frameSize);
    for (std::size_t i = 0; i < records && ReadAll(reader, buffer.data(), frameSize); ++i) {
      arrived[i] = Clock::now();
      handshake.Done();
    }
  });
  std::vector<std::uint8_t> frame(frameSize, 0x5A);
  std::vector<std::int64_t> hops;
  std::mt19937 random(14);
  std::uniform_int_distribution<int> pause(0, 999);
  for (std::size_t i = 0; i < records; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    const Clock::time_point start = Clock::now();
    if (!WriteAll(writer, frame.data(), frameSize)) break;
    handshake.WaitFor(i + 1);
    hops.push_back(Ns(arrived[i] - start));
  }
  ::shutdown(writer, SHUT_RDWR);
  receiver.join();
  ::close(writer);
  ::close(reader);
  ::close(listener);
  return hops;
}

std::string Row(const std::string& name, double ns, const std::string& label) {
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", \"iterations\": 1, "
                "\"real_time\": %.1f, \"cpu_time\": %.1f, \"time_unit\": \"ns\", \"label\": \"%s\"}",
                name.c_str(), name.c_str(), ns, ns, label.c_str());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::size_t records = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--benchmark_out=", 0) == 0) out = arg.substr(16);
    if (arg.rfind("--records=", 0) == 0) records = std::strtoul(arg.c_str() + 10, nullptr, 10);
    // Other --benchmark_* flags (format, filter) do not apply to this program.
  }
  records = std::clamp<std::size_t>(records, 10, 60000);
  zazadurad::MemoryMgr::Instance().Init();

  std::size_t frameSize = 0;
  {
    zazadurad::FSM cipher{zazadurad::kSeedQ};
    frameSize = RecordFrame(0, cipher).size();
  }
  const std::vector<std::int64_t> raw = RawOneWay(records, frameSize);
  const std::vector<std::int64_t> coldHop = RawColdHop(records, frameSize);
  const std::vector<std::int64_t> push = PushToWindow(records, argc, argv);

  const std::string rows = "{\"context\": {}, \"benchmarks\": [" +
                           Row("PushToWindow_Baseline/p50", Percentile(raw, 50), "raw loopback one way") + ", " +
                           Row("PushToWindow_Baseline/p99", Percentile(raw, 99), "raw loopback one way") + ", " +
                           Row("PushToWindow_ColdHop/p50", Percentile(coldHop, 50),
                               "one loopback write to a sleeping reader") + ", " +
                           Row("PushToWindow/p50", Percentile(push, 50), "goal <= 3.00") + ", " +
                           Row("PushToWindow/p99", Percentile(push, 99), "") + "]}\n";
  std::printf("push->window over %zu records of %zu bytes: p50 %.1f us, p99 %.1f us; raw one way p50 %.1f us, "
              "p99 %.1f us; one write to a sleeping reader p50 %.1f us\n",
              push.size(), frameSize, Percentile(push, 50) / 1e3, Percentile(push, 99) / 1e3,
              Percentile(raw, 50) / 1e3, Percentile(raw, 99) / 1e3, Percentile(coldHop, 50) / 1e3);
  if (!out.empty()) {
    std::ofstream file(out);
    file << rows;
  }
  return 0;
}

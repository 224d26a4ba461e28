// Push -> window: from a server writing one ResUpdateRecord frame to the
// client's main-window handler receiving it (logic thread read, decode,
// OnPacket, the posted LogicEvent delivered on the UI thread by Qt), against
// a raw loopback TCP ping-pong of the same frame size (one way = half the
// round trip). One record at a time, each after a random pause of up to a
// millisecond so that arrivals fall at every phase of the logic thread's
// pass; p50 and p99 of each. Also reported, without a ratio: the p50 of one
// loopback write to a thread asleep in a read (see RawColdHop), and of the
// same write relayed to a second sleeping thread (RawTwoHops), the floor of
// a path through two threads.
//
// The server end is a plain socket in this program writing frames scrambled
// with the accepting side's cipher; the client end is the real logic object
// (client::LogicMain on the framework's main loop) and a QWidget standing in
// for the main window. Writes its rows as Google Benchmark JSON, so
// scripts/bench puts them into its table:
//   push_latency_bench [--benchmark_out=FILE] [--records=N] [--breakdown]
// (10000 records by default). --breakdown also stamps each record along the
// push path and prints the p50 and p99 of every segment beside the same
// segments of the two-hop floor (see the breakdown's stamps below).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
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

using Clock = std::chrono::steady_clock;

// ---- the breakdown's stamps
//
// The product is not instrumented: the waits and reads the path makes are
// seen from this program by defining epoll_wait, readv, poll and ppoll here,
// which the shared libraries (libevent on the logic thread, Qt and GLib on
// the UI thread) then call in place of libc's; each forwards to libc's and,
// while the breakdown is on, notes on its own thread when the call returned
// (off, each costs one more call and a relaxed load). A wrapping notify
// target reads the logic thread's notes and stamps the post, the receiver
// reads the UI thread's.
namespace stamps {

std::atomic<bool> on{false};
thread_local Clock::time_point waitReturned;  // the last epoll_wait, poll or ppoll
thread_local Clock::time_point readReturned;  // the last readv

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace stamps

extern "C" int epoll_wait(int fd, epoll_event* events, int count, int timeout) {
  static const auto next = stamps::Next<int (*)(int, epoll_event*, int, int)>("epoll_wait");
  const int result = next(fd, events, count, timeout);
  if (stamps::on.load(std::memory_order_relaxed)) stamps::waitReturned = Clock::now();
  return result;
}

extern "C" ssize_t readv(int fd, const iovec* vector, int count) {
  static const auto next = stamps::Next<ssize_t (*)(int, const iovec*, int)>("readv");
  const ssize_t result = next(fd, vector, count);
  if (stamps::on.load(std::memory_order_relaxed)) stamps::readReturned = Clock::now();
  return result;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto next = stamps::Next<int (*)(pollfd*, nfds_t, int)>("poll");
  const int result = next(fds, count, timeout);
  if (stamps::on.load(std::memory_order_relaxed)) stamps::waitReturned = Clock::now();
  return result;
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  static const auto next =
      stamps::Next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
  const int result = next(fds, count, timeout, mask);
  if (stamps::on.load(std::memory_order_relaxed)) stamps::waitReturned = Clock::now();
  return result;
}

namespace {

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

// One record's stamps along the path (--breakdown), each written by one
// thread and read after all of them have been joined.
struct Trace {
  Clock::time_point logicWoke;    // the logic thread's last epoll_wait returned
  Clock::time_point read;         // its last readv returned
  Clock::time_point postEntered;  // decoded and dispatched: OnPacket posts
  Clock::time_point postDone;     // the post returned
  Clock::time_point uiWoke;       // the UI thread's last poll returned
  int senderCpu = -1, logicCpu = -1, uiCpu = -1;
};

// The record index of a posted WM_LOGIC_PACKET, or -1.
long RecordIndex(std::uint32_t message, std::intptr_t lParam) {
  if (message != client::WM_LOGIC_PACKET) return -1;
  const zazadurad::Packet* packet = client::PacketFromLParam(lParam);
  if (packet == nullptr || packet->id != protocol::ResUpdateRecord::kId) return -1;
  return static_cast<const protocol::ResUpdateRecord*>(packet)->index;
}

// Stands between the logic object and the real target for --breakdown only.
class StampingTarget final : public client::INotifyTarget {
 public:
  StampingTarget(client::INotifyTarget& inner, std::vector<Trace>& traces) : inner_(inner), traces_(traces) {}
  bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    const Clock::time_point entered = Clock::now();
    const long index = RecordIndex(message, lParam);  // read before the packet is handed over
    const bool accepted = inner_.Post(message, wParam, lParam);
    const Clock::time_point done = Clock::now();
    if (index >= 0 && static_cast<std::size_t>(index) < traces_.size()) {
      Trace& trace = traces_[static_cast<std::size_t>(index)];
      trace.logicWoke = stamps::waitReturned;
      trace.read = stamps::readReturned;
      trace.postEntered = entered;
      trace.postDone = done;
      trace.logicCpu = ::sched_getcpu();
    }
    return accepted;
  }

 private:
  client::INotifyTarget& inner_;
  std::vector<Trace>& traces_;
};

// The main window's stand-in: takes each posted packet, stamps its arrival.
class Receiver final : public QWidget {
 public:
  Receiver(std::vector<Clock::time_point>& arrived, std::vector<Trace>& traces, Handshake& handshake)
      : arrived_(arrived), traces_(traces), handshake_(handshake) {}
  bool event(QEvent* event) override {
    if (event->type() != ui::LogicEvent::EventType()) return QWidget::event(event);
    const Clock::time_point now = Clock::now();
    auto* logic = static_cast<ui::LogicEvent*>(event);
    zazadurad::Packet* packet = logic->TakePacket();
    if (packet != nullptr && packet->id == protocol::ResUpdateRecord::kId) {
      const auto* record = static_cast<protocol::ResUpdateRecord*>(packet);
      if (record->index < arrived_.size()) arrived_[record->index] = now;
      if (record->index < traces_.size()) {
        traces_[record->index].uiWoke = stamps::waitReturned;
        traces_[record->index].uiCpu = ::sched_getcpu();
      }
      delete packet;
      handshake_.Done();
    } else {
      delete packet;
    }
    return true;
  }

 private:
  std::vector<Clock::time_point>& arrived_;
  std::vector<Trace>& traces_;
  Handshake& handshake_;
};

// What one run of a path gives: each record's write and arrival, and (push
// path with --breakdown, and the two-hop floor) its stamps along the way.
struct PathRun {
  std::vector<Clock::time_point> sent, arrived;
  std::vector<Trace> traces;  // empty when not stamped
  std::vector<std::int64_t> Latencies() const {
    std::vector<std::int64_t> latencies;
    for (std::size_t i = 0; i < sent.size(); ++i) latencies.push_back(Ns(arrived[i] - sent[i]));
    return latencies;
  }
};

PathRun PushToWindow(std::size_t records, bool breakdown, int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PathRun run;
  run.sent.resize(records);
  run.arrived.resize(records);
  if (breakdown) run.traces.resize(records);
  std::vector<Clock::time_point>& sent = run.sent;
  Handshake handshake;
  Receiver receiver(run.arrived, run.traces, handshake);
  ui::QtNotifyTarget target(&receiver);
  StampingTarget stamping(target, run.traces);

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
  logic.SetNotifyTarget(breakdown ? static_cast<client::INotifyTarget*>(&stamping) : &target);
  stamps::on.store(breakdown, std::memory_order_relaxed);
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
      if (breakdown) run.traces[i].senderCpu = ::sched_getcpu();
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
  stamps::on.store(false, std::memory_order_relaxed);
  return run;
}

// Segment values of one path, in ns.
std::vector<std::int64_t> SegmentValues(const PathRun& run, Clock::time_point Trace::*from,
                                        Clock::time_point Trace::*to) {
  std::vector<std::int64_t> values;
  for (std::size_t i = 0; i < run.sent.size() && i < run.traces.size(); ++i) {
    const Trace& trace = run.traces[i];
    values.push_back(Ns((to ? trace.*to : run.arrived[i]) - (from ? trace.*from : run.sent[i])));
  }
  return values;
}

// Where the three threads ran, and the whole path split by where the second
// (UI) thread ran: woken on the CPU that posted, or on the other one.
void PrintPlacement(const char* name, const PathRun& run) {
  std::size_t firstOnSender = 0, secondOnFirst = 0;
  std::vector<std::int64_t> sameCpu, otherCpu;
  for (std::size_t i = 0; i < run.sent.size() && i < run.traces.size(); ++i) {
    const Trace& trace = run.traces[i];
    firstOnSender += trace.logicCpu == trace.senderCpu;
    secondOnFirst += trace.uiCpu == trace.logicCpu;
    (trace.uiCpu == trace.logicCpu ? sameCpu : otherCpu).push_back(Ns(run.arrived[i] - run.sent[i]));
  }
  std::printf("  %s: first thread on the writer's CPU %zu, second on the first's %zu of %zu; whole p50 %.1f "
              "there, %.1f on the other CPU\n",
              name, firstOnSender, secondOnFirst, run.sent.size(), Percentile(sameCpu, 50) / 1e3,
              Percentile(otherCpu, 50) / 1e3);
}

// The p50 and p99 of every segment of the push path beside the same
// segments of the two-hop floor (whose "decode and post" is only its eventfd
// write), and where the threads ran.
void PrintBreakdown(const PathRun& push, const PathRun& floor) {
  struct Segment {
    const char* name;
    Clock::time_point Trace::*from;  // null: the write
    Clock::time_point Trace::*to;    // null: the arrival (handler entered)
  };
  const Segment segments[] = {
      {"write -> logic thread's wait returns", nullptr, &Trace::logicWoke},
      {"wait returned -> frame read (readv returns)", &Trace::logicWoke, &Trace::read},
      {"read -> decoded, dispatched, post entered", &Trace::read, &Trace::postEntered},
      {"post entered -> post returned", &Trace::postEntered, &Trace::postDone},
      {"post entered -> UI thread's wait returns", &Trace::postEntered, &Trace::uiWoke},
      {"UI wait returned -> handler entered", &Trace::uiWoke, nullptr},
      {"whole path", nullptr, nullptr},
  };
  std::printf("breakdown over %zu records, us:          push p50      p99   two-hop floor p50      p99\n",
              push.sent.size());
  for (const Segment& segment : segments) {
    const std::vector<std::int64_t> mine = SegmentValues(push, segment.from, segment.to);
    const std::vector<std::int64_t> bare = SegmentValues(floor, segment.from, segment.to);
    std::printf("  %-44s %8.1f %8.1f %19.1f %8.1f\n", segment.name, Percentile(mine, 50) / 1e3,
                Percentile(mine, 99) / 1e3, Percentile(bare, 50) / 1e3, Percentile(bare, 99) / 1e3);
  }
  PrintPlacement("push", push);
  PrintPlacement("floor", floor);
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

// The two wake-ups of the push path with nothing else on it: a loopback
// write to a thread asleep in epoll_wait on the socket (as the logic thread
// is), which reads the frame and writes an eventfd that a second thread is
// asleep on in poll (as the UI thread is); the time from before the write to
// the second thread's return. The floor for any path through two sleeping
// threads on this machine; reported beside the baseline, not as one. Stamped
// at the same points as the push path's breakdown.
PathRun RawTwoHops(std::size_t records, std::size_t frameSize) {
  std::uint16_t port = 0;
  const int listener = ListenLoopback(port);
  const int writer = ConnectLoopback(port);
  const int reader = ::accept(listener, nullptr, nullptr);
  NoDelay(writer);
  const int relay = ::eventfd(0, EFD_CLOEXEC);
  PathRun run;
  run.sent.resize(records);
  run.arrived.resize(records);
  run.traces.resize(records);
  Handshake handshake;
  std::thread first([&] {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, reader, &watch);
    std::vector<std::uint8_t> buffer(frameSize);
    for (std::size_t i = 0; i < records; ++i) {
      epoll_event ready{};
      if (::epoll_wait(epoll, &ready, 1, -1) != 1) break;
      Trace& trace = run.traces[i];
      trace.logicWoke = Clock::now();
      if (!ReadAll(reader, buffer.data(), frameSize)) break;
      trace.read = trace.postEntered = Clock::now();
      const std::uint64_t one = 1;
      if (::write(relay, &one, sizeof one) != sizeof one) break;
      trace.postDone = Clock::now();
      trace.logicCpu = ::sched_getcpu();
    }
    ::close(epoll);
  });
  std::thread second([&] {
    for (std::size_t i = 0; i < records; ++i) {
      pollfd watch{relay, POLLIN, 0};
      std::uint64_t count = 0;
      if (::poll(&watch, 1, -1) != 1) break;
      run.traces[i].uiWoke = Clock::now();
      if (::read(relay, &count, sizeof count) != sizeof count) break;
      run.arrived[i] = Clock::now();
      run.traces[i].uiCpu = ::sched_getcpu();
      handshake.Done();
    }
  });
  std::vector<std::uint8_t> frame(frameSize, 0x5A);
  std::mt19937 random(14);
  std::uniform_int_distribution<int> pause(0, 999);
  std::size_t i = 0;
  for (; i < records; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    run.sent[i] = Clock::now();
    if (!WriteAll(writer, frame.data(), frameSize)) break;
    run.traces[i].senderCpu = ::sched_getcpu();
    handshake.WaitFor(i + 1);
  }
  run.sent.resize(i);
  first.join();
  second.join();
  ::close(relay);
  ::close(writer);
  ::close(reader);
  ::close(listener);
  return run;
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
  bool breakdown = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--benchmark_out=", 0) == 0) out = arg.substr(16);
    if (arg.rfind("--records=", 0) == 0) records = std::strtoul(arg.c_str() + 10, nullptr, 10);
    if (arg == "--breakdown") breakdown = true;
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
  const PathRun twoHopRun = RawTwoHops(records, frameSize);
  const std::vector<std::int64_t> twoHops = twoHopRun.Latencies();
  const PathRun run = PushToWindow(records, breakdown, argc, argv);
  const std::vector<std::int64_t> push = run.Latencies();

  const std::string rows = "{\"context\": {}, \"benchmarks\": [" +
                           Row("PushToWindow_Baseline/p50", Percentile(raw, 50), "raw loopback one way") + ", " +
                           Row("PushToWindow_Baseline/p99", Percentile(raw, 99), "raw loopback one way") + ", " +
                           Row("PushToWindow_ColdHop/p50", Percentile(coldHop, 50),
                               "one loopback write to a sleeping reader") + ", " +
                           Row("PushToWindow_TwoHops/p50", Percentile(twoHops, 50),
                               "the same, relayed by eventfd to a second sleeping thread") + ", " +
                           Row("PushToWindow/p50", Percentile(push, 50), "goal <= 3.00") + ", " +
                           Row("PushToWindow/p99", Percentile(push, 99), "") + "]}\n";
  std::printf("push->window over %zu records of %zu bytes: p50 %.1f us, p99 %.1f us; raw one way p50 %.1f us, "
              "p99 %.1f us; one write to a sleeping reader p50 %.1f us, relayed to a second one p50 %.1f us\n",
              push.size(), frameSize, Percentile(push, 50) / 1e3, Percentile(push, 99) / 1e3,
              Percentile(raw, 50) / 1e3, Percentile(raw, 99) / 1e3, Percentile(coldHop, 50) / 1e3,
              Percentile(twoHops, 50) / 1e3);
  if (breakdown) PrintBreakdown(run, twoHopRun);
  if (!out.empty()) {
    std::ofstream file(out);
    file << rows;
  }
  return 0;
}

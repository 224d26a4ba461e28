#include "zazadurad/socket_mgr.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <stdexcept>

#include "zazadurad/encoded_frames.h"
#include "zazadurad/game_main.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/packet_stream.h"
#include "zazadurad/socket_ex.h"
#include "zazadurad/wake_signal.h"

namespace zazadurad {

namespace {

constexpr const char* kConnectFailed = "远程服务器连接失败，等待重连！%s:%d";
constexpr const char* kUnknownType = "无法识别的连接类型!Type:%d";
constexpr const char* kCannotCloseListenOrConnect = "[CloseListenOrConnect]不支持关闭此类型的Socket!";
constexpr const char* kCannotCloseAccept = "[CloseAccept]不支持关闭此类型的Socket!";
constexpr const char* kNoConnectionOrPacket = "无连接或连接已断开或无效数据包!";
constexpr const char* kNoConnection = "无连接或连接已断开!";
constexpr const char* kTooLarge = "协议数据包编码失败，超出发送缓冲区!ID：%d";
constexpr const char* kListenFailed = "监听端口失败！%s:%d";
constexpr const char* kKeyTaken = "连接键已被占用！Key:%d";
constexpr const char* kAcceptFailed = "接受连接失败，暂停监听！%s";

timeval ToTimeval(std::chrono::milliseconds ms) {
  return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// libevent's clean-up of a connection's copy made by SendFrames.
void FreeCopy(const void* data, std::size_t, void*) { std::free(const_cast<void*>(data)); }

// Every frame is written whole, and each pass's frames for a connection leave
// in one write, so nothing is gained by holding small writes back; with
// Nagle's rule a push written while the previous one waits for the peer's
// delayed acknowledgement would wait with it (up to 40 ms on Linux, a round
// trip elsewhere). A failure only costs latency and is not logged.
void SendAtOnce(evutil_socket_t fd) {
  int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

SocketMgr& SocketMgr::Instance() {
  static SocketMgr instance;
  return instance;
}

SocketMgr::SocketMgr() {
  // A write to a socket whose peer has gone raises SIGPIPE, which would end
  // the process; the failed write is reported through the event callback
  // instead. Process-wide, as nothing else in the framework wants the signal.
  std::signal(SIGPIPE, SIG_IGN);
  // The logger and the packet manager must outlive this manager: its
  // destructor may still close connections (and log) at process exit.
  LogMgr::Instance();
  PacketMgr::Instance();
}

SocketMgr::~SocketMgr() { Release(); }

// ---- logic thread and command hand-over

void SocketMgr::SetEventBase(event_base* base) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  if (base == base_) return;
  // Buffered events cannot move between bases: connections on the old one go.
  event_base* old = base_;
  base_ = nullptr;
  CloseAllNow();
  if (wakeEvent_) {
    event_free(wakeEvent_);
    wakeEvent_ = nullptr;
  }
  if (waitTimer_) {
    event_free(waitTimer_);
    waitTimer_ = nullptr;
  }
  if (old) event_base_free(old);
  base_ = base;
  if (!base_) {
    UnbindLogicThread();
    return;
  }
  // Other threads' commands arrive with a wake-up; without the wake signal
  // a persistent millisecond timer looks for them instead.
  const int wakeFd = WakeSignal::Instance().Fd();
  if (wakeFd >= 0) {
    wakeEvent_ = event_new(base_, wakeFd, EV_READ | EV_PERSIST, &SocketMgr::OnWake, this);
    if (wakeEvent_) event_add(wakeEvent_, nullptr);
  } else {
    wakeEvent_ = event_new(base_, -1, EV_PERSIST, &SocketMgr::OnWake, this);
    const timeval period{0, 1000};
    if (wakeEvent_) event_add(wakeEvent_, &period);
  }
  waitTimer_ = evtimer_new(base_, &SocketMgr::OnWaitTimer, this);
  std::lock_guard<std::mutex> commands(command_lock_);
  logicThread_ = std::this_thread::get_id();
}

bool SocketMgr::RunOnLogicThread(std::function<void()> fn) {
  std::unique_lock<std::mutex> commands(command_lock_);
  if (logicThread_ == std::thread::id() || logicThread_ == std::this_thread::get_id()) {
    commands.unlock();
    fn();
    return true;
  }
  // The command lives on this stack until the logic thread has marked it done
  // under command_lock_ (run, or abandoned by UnbindLogicThread); after that
  // nobody else touches it again. The wait needs no time limit of its own:
  // every way the logic thread lets go of the base passes through
  // UnbindLogicThread, which wakes every caller still queued.
  Command command;
  command.run = std::move(fn);
  commands_.push_back(&command);
  WakeSignal::Instance().Wake();
  command_done_.wait(commands, [&command] { return command.done; });
  const bool ran = command.ran;
  commands.unlock();
  if (command.error) std::rethrow_exception(command.error);
  return ran;
}

void SocketMgr::DrainCommands() {
  std::vector<Command*> batch;
  {
    std::lock_guard<std::mutex> commands(command_lock_);
    if (commands_.empty()) return;
    batch.swap(commands_);
  }
  for (Command* command : batch) {
    try {
      command->run();
    } catch (...) {
      command->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> commands(command_lock_);
      command->ran = true;
      command->done = true;
    }
    command_done_.notify_all();
  }
}

void SocketMgr::UnbindLogicThread() {
  // Commands still queued are abandoned rather than run here: a Connect or
  // Listen carried out just before the tables are emptied would hand its
  // caller a connection that is already gone.
  {
    std::lock_guard<std::mutex> commands(command_lock_);
    logicThread_ = std::thread::id();
    for (Command* command : commands_) command->done = true;
    commands_.clear();
  }
  command_done_.notify_all();
}

std::size_t SocketMgr::QueuedCommands() {
  std::lock_guard<std::mutex> commands(command_lock_);
  return commands_.size();
}

void SocketMgr::OnWake(evutil_socket_t, short, void* ctx) {
  WakeSignal::Instance().Drain();
  static_cast<SocketMgr*>(ctx)->DrainCommands();
}

void SocketMgr::OnWaitTimer(evutil_socket_t, short, void*) {}

void SocketMgr::RunEventBase(std::uint32_t maxWaitMs) {
  event_base* base = EventBase();
  if (!base) return;
  if (maxWaitMs == 0 || !waitTimer_) {
    event_base_loop(base, EVLOOP_NONBLOCK);
    return;
  }
  // EVLOOP_ONCE blocks until some event is active (a socket, one of
  // libevent's own timers, the wake signal, or this wait's own timer), then
  // runs every active callback once, as the non-blocking pass would have.
  if (maxWaitMs != kWaitForever) {
    const timeval limit = ToTimeval(std::chrono::milliseconds(maxWaitMs));
    event_add(waitTimer_, &limit);
  }
  event_base_loop(base, EVLOOP_ONCE);
  if (waitTimer_) event_del(waitTimer_);
}

// ---- connect

evutil_socket_t SocketMgr::AttemptConnect(const char* host, std::uint16_t port) const {
  if (host == nullptr || host[0] == '\0' || port == 0) return SocketEx::kNoSocket;
  const in_addr_t address = inet_addr(host);
  if (address == INADDR_NONE) return SocketEx::kNoSocket;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SocketEx::kNoSocket;
  // A plain blocking connect to a host that never answers waits for the
  // kernel's SYN retries (minutes); the attempt is bounded instead and a
  // time-out counts as a failed attempt.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return SocketEx::kNoSocket;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs_.load());
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd wait{fd, POLLOUT, 0};
      const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
      if (ready > 0) break;
      if (ready < 0 && errno == EINTR) continue;
      ::close(fd);
      return SocketEx::kNoSocket;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      return SocketEx::kNoSocket;
    }
  }
  return fd;
}

SocketEx* SocketMgr::Connect(const char* host, std::uint16_t port, std::int32_t retry) {
  if (SocketEx* existing = FindSocket(kServerKey)) return existing;

  auto* socket = new SocketEx();
  std::int32_t attempts = 0;
  for (;;) {
    const evutil_socket_t fd = AttemptConnect(host, port);
    if (fd != SocketEx::kNoSocket) {
      SocketEx* registered = nullptr;
      // Register owns the descriptor once it runs; an abandoned command never did.
      if (!RunOnLogicThread([&] { registered = Register(socket, fd, host, port); })) evutil_closesocket(fd);
      if (registered == socket) return socket;
      if (registered != nullptr) {
        // Another thread's Connect registered key 1 first; theirs stays.
        delete socket;
        return registered;
      }
    }
    ZLOG_ERROR(kConnectFailed, OrEmpty(host), static_cast<int>(port));
    if (retry < 0 || (retry > 0 && attempts >= retry)) break;
    if (retry > 0) ++attempts;
    std::this_thread::sleep_for(kRetryDelay);
  }
  delete socket;
  return nullptr;
}

SocketEx* SocketMgr::Register(SocketEx* socket, evutil_socket_t fd, const char* host, std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = connections_.find(kServerKey);
  if (found != connections_.end() || base_ == nullptr) {
    evutil_closesocket(fd);
    return found != connections_.end() ? found->second : nullptr;
  }
  evutil_make_socket_nonblocking(fd);
  SendAtOnce(fd);
  bufferevent* bev = bufferevent_socket_new(base_, fd, 0);
  if (bev == nullptr) {
    evutil_closesocket(fd);
    return nullptr;
  }
  socket->SetPeerHost(host);
  socket->peerPort = port;
  socket->fd = fd;
  socket->connType = SocketEx::kOutgoing;
  socket->sendCipher.Seed(kSeedP);
  socket->recvCipher.Seed(kSeedQ);
  socket->connKey = kServerKey;
  socket->bev = bev;
  socket->connected.store(1);
  connections_[kServerKey] = socket;
  registered_.insert(socket);
  bufferevent_setcb(bev, &PacketMgr::OnRead, nullptr, &SocketMgr::OnEvent, socket);
  bufferevent_enable(bev, EV_READ);
  return socket;
}

// ---- listen and accept

bool SocketMgr::Listen(const char* host, std::uint16_t port, std::int32_t key) {
  bool listening = false;
  if (!RunOnLogicThread([&] { listening = ListenNow(host, port, key); })) {
    ZLOG_ERROR(kListenFailed, OrEmpty(host), static_cast<int>(port));
  }
  return listening;
}

bool SocketMgr::ListenNow(const char* host, std::uint16_t port, std::int32_t key) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  if (connections_.count(key) != 0) {
    ZLOG_ERROR(kKeyTaken, static_cast<int>(key));
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool valid = host == nullptr || host[0] == '\0' || ::inet_pton(AF_INET, host, &local.sin_addr) == 1;
  int fd = valid && base_ ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
  lastListenError_.store(!valid ? EINVAL : (base_ ? (fd < 0 ? errno : 0) : ENOTCONN));
  if (fd >= 0) {
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      lastListenError_.store(errno);
      ::close(fd);
      fd = -1;
    }
  }
  auto* socket = fd >= 0 ? new SocketEx() : nullptr;
  if (socket) {
    // Backlog 0: the socket is listening already. The listener must not close
    // the socket when freed; the close operations do that, as for the others.
    socket->listener = evconnlistener_new(base_, &SocketMgr::OnAccept, socket, LEV_OPT_CLOSE_ON_EXEC, 0, fd);
    socket->acceptRetry = evtimer_new(base_, &SocketMgr::OnAcceptResume, socket);
    if (!socket->listener || !socket->acceptRetry) {
      if (socket->listener) evconnlistener_free(socket->listener);
      if (socket->acceptRetry) event_free(socket->acceptRetry);
      delete socket;
      socket = nullptr;
      ::close(fd);
    }
  }
  if (!socket) {
    ZLOG_ERROR(kListenFailed, OrEmpty(host), static_cast<int>(port));
    return false;
  }
  evconnlistener_set_error_cb(socket->listener, &SocketMgr::OnAcceptError);
  socket->SetPeerHost(host);
  socket->peerPort = port;
  socket->fd = fd;
  socket->connKey = key;
  socket->connType = SocketEx::kListening;
  socket->connected.store(1);
  connections_[key] = socket;
  registered_.insert(socket);
  return true;
}

std::uint16_t SocketMgr::ListenPort(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = connections_.find(key);
  if (found == connections_.end() || found->second->connType != SocketEx::kListening) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(found->second->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

void SocketMgr::OnAccept(evconnlistener*, evutil_socket_t fd, sockaddr* address, int length, void* ctx) {
  SocketMgr& self = Instance();
  auto* listening = static_cast<SocketEx*>(ctx);
  std::lock_guard<std::recursive_mutex> table(self.table_lock_);
  evutil_make_socket_nonblocking(fd);
  SendAtOnce(fd);
  bufferevent* bev = bufferevent_socket_new(self.base_, fd, 0);
  if (bev == nullptr) {
    evutil_closesocket(fd);
    return;
  }
  // Seeded as constructed: an accepting peer sends with Q and receives with P.
  auto* socket = new SocketEx();
  if (address && address->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
    const auto* peer = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer->sin_addr, text, sizeof text);
    socket->SetPeerHost(text);
    socket->peerPort = ntohs(peer->sin_port);
  }
  socket->fd = fd;
  socket->connKey = listening->connKey;
  socket->connType = SocketEx::kAccepted;
  socket->bev = bev;
  socket->connected.store(1);
  self.accepted_[fd] = socket;
  self.registered_.insert(socket);
  bufferevent_set_max_single_write(bev, kMaxSingleWrite);
  bufferevent_setcb(bev, &PacketMgr::OnRead, nullptr, &SocketMgr::OnEvent, socket);
  bufferevent_enable(bev, EV_READ);
}

void SocketMgr::OnAcceptError(evconnlistener* listener, void* ctx) {
  // The listening socket stays readable while accept fails (for example with
  // every descriptor in use), so a listener left enabled would spin through
  // this callback. It rests instead and tries again later.
  auto* listening = static_cast<SocketEx*>(ctx);
  ZLOG_ERROR(kAcceptFailed, evutil_socket_error_to_string(EVUTIL_SOCKET_ERROR()));
  evconnlistener_disable(listener);
  const timeval pause = ToTimeval(std::chrono::milliseconds(Instance().acceptPauseMs_.load()));
  event_add(listening->acceptRetry, &pause);
}

void SocketMgr::OnAcceptResume(evutil_socket_t, short, void* ctx) {
  auto* listening = static_cast<SocketEx*>(ctx);
  if (listening->listener) evconnlistener_enable(listening->listener);
}

// ---- lookups

SocketEx* SocketMgr::FindSocket(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = connections_.find(key);
  return found == connections_.end() ? nullptr : found->second;
}

bool SocketMgr::IsConnected(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = connections_.find(key);
  return found != connections_.end() && found->second->connected.load() == 1;
}

SocketEx* SocketMgr::FindAccepted(evutil_socket_t fd) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = accepted_.find(fd);
  return found == accepted_.end() ? nullptr : found->second;
}

std::vector<SocketEx*> SocketMgr::AcceptedSockets() {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  std::vector<SocketEx*> sockets;
  sockets.reserve(accepted_.size());
  for (const auto& entry : accepted_) sockets.push_back(entry.second);
  return sockets;
}

std::size_t SocketMgr::PendingOutput(SocketEx* socket) {
  if (socket == nullptr || socket->bev == nullptr) return 0;
  return evbuffer_get_length(bufferevent_get_output(socket->bev));
}

// ---- close

void SocketMgr::OnEvent(bufferevent*, short, void* ctx) { Instance().CloseSocketEx(static_cast<SocketEx*>(ctx)); }

void SocketMgr::CloseSocketEx(SocketEx* socket) {
  if (socket == nullptr) return;
  RunOnLogicThread([&] { CloseSocketNow(socket); });
}

void SocketMgr::CloseListenOrConnect(std::int32_t key) {
  RunOnLogicThread([&] { CloseKeyNow(key); });
}

void SocketMgr::CloseAccept(SocketEx* socket) {
  if (socket == nullptr) return;
  RunOnLogicThread([&] { CloseAcceptNow(socket); });
}

// The *Now operations run on the logic thread (or with no logic thread) and
// never hand over again: a nested hand-over made while table_lock_ is held
// could wait for a thread that waits for the lock.
void SocketMgr::CloseSocketNow(SocketEx* socket) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  // The pointer may come from another thread, or from a snapshot taken before
  // an OnDisconnect closed it: nothing of it is read unless it is registered.
  if (!IsRegistered(socket)) return;
  switch (socket->connType) {
    case SocketEx::kListening:
    case SocketEx::kOutgoing: {
      // By object, not by key alone: a stale record that still carries a key
      // must not close the connection registered under it now.
      auto found = connections_.find(socket->connKey);
      if (found != connections_.end() && found->second == socket) CloseKeyNow(socket->connKey);
      break;
    }
    case SocketEx::kAccepted:
      CloseAcceptNow(socket);
      break;
    default:
      ZLOG_ERROR(kUnknownType, static_cast<int>(socket->connType));
      break;
  }
}

void SocketMgr::CloseKeyNow(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  auto found = connections_.find(key);
  if (found == connections_.end()) return;
  SocketEx* socket = found->second;
  if (socket->connType != SocketEx::kListening && socket->connType != SocketEx::kOutgoing) {
    throw std::runtime_error(kCannotCloseListenOrConnect);
  }
  CloseRegistered(socket, false);
}

void SocketMgr::CloseAcceptNow(SocketEx* socket) {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  if (!IsRegistered(socket)) return;
  auto found = accepted_.find(socket->fd);
  if (found == accepted_.end() || found->second != socket) return;
  if (socket->connType != SocketEx::kAccepted) throw std::runtime_error(kCannotCloseAccept);
  CloseRegistered(socket, true);
}

void SocketMgr::CloseRegistered(SocketEx* socket, bool accepted) {
  // Re-entry (OnDisconnect closing the same connection again) finds it closing.
  if (socket->closing) return;
  socket->closing = true;
  const evutil_socket_t fd = socket->fd;
  if (GameMain* logic = GameMain::Logic()) logic->OnDisconnect(socket);

  if (socket->bev) {
    bufferevent_disable(socket->bev, EV_READ | EV_WRITE);
    bufferevent_free(socket->bev);
    socket->bev = nullptr;
  }
  if (socket->listener) {
    evconnlistener_free(socket->listener);
    socket->listener = nullptr;
  }
  if (socket->acceptRetry) {
    event_free(socket->acceptRetry);
    socket->acceptRetry = nullptr;
  }
  if (socket->fd != SocketEx::kNoSocket) {
    evutil_closesocket(socket->fd);
    socket->connected.store(0);
    socket->fd = SocketEx::kNoSocket;
  }
  if (accepted) {
    accepted_.erase(fd);
  } else {
    connections_.erase(socket->connKey);
  }
  registered_.erase(socket);
  // Messages of this connection still waiting for dispatch must not point at it.
  PacketMgr::Instance().ForgetSource(socket);
  delete socket;
}

void SocketMgr::Release() {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  // Callers already waiting are woken with a failure; anyone later runs
  // inline and finds the tables empty and no event base.
  UnbindLogicThread();
  event_base* base = base_;
  base_ = nullptr;
  CloseAllNow();
  if (wakeEvent_) {
    event_free(wakeEvent_);
    wakeEvent_ = nullptr;
  }
  if (waitTimer_) {
    event_free(waitTimer_);
    waitTimer_ = nullptr;
  }
  if (base) event_base_free(base);
}

void SocketMgr::CloseAllNow() {
  std::lock_guard<std::recursive_mutex> table(table_lock_);
  std::vector<SocketEx*> all;
  for (const auto& entry : connections_) all.push_back(entry.second);
  for (const auto& entry : accepted_) all.push_back(entry.second);
  // An OnDisconnect may close other connections of the snapshot; CloseSocketNow
  // skips those, as they are no longer registered.
  for (SocketEx* socket : all) CloseSocketNow(socket);
}

// ---- send

std::uint32_t SocketMgr::SendPacket(Packet* packet, SocketEx* socket) {
  if (packet == nullptr || socket == nullptr || socket->connected.load() == 0) {
    ZLOG_WARNING("%s", kNoConnectionOrPacket);
    return 0;
  }
  PacketStream stream(socket->sendBuffer.data, SocketBuffer::kSize);
  try {
    packet->Serialize(stream, false);
    packet->Finalize(stream);
  } catch (const EndOfData&) {
    // Nothing was handed on and the cipher has not moved, so the connection
    // stays usable.
    ZLOG_ERROR(kTooLarge, static_cast<int>(packet->id));
    return 0;
  }
  return SendPacket(socket->sendBuffer.data, static_cast<std::uint16_t>(stream.end), socket);
}

std::uint32_t SocketMgr::SendPacket(std::uint8_t* bytes, std::uint16_t length, SocketEx* socket) {
  if (socket == nullptr || socket->connected.load() == 0 || socket->bev == nullptr || bytes == nullptr) {
    ZLOG_WARNING("%s", kNoConnection);
    return 0;
  }
  socket->sendCipher.Scramble(bytes, length);
  socket->sendCipher.Advance();
  return bufferevent_write(socket->bev, bytes, length) == 0 ? length : 0;
}

std::size_t SocketMgr::SendFrames(const EncodedFrames& frames, SocketEx* socket) {
  if (socket == nullptr || socket->connected.load() == 0 || socket->bev == nullptr) {
    ZLOG_WARNING("%s", kNoConnection);
    return 0;
  }
  if (frames.Empty()) return 0;
  // This connection's copy, exactly as long as the frames (libevent's own
  // buffers would round it up to a power of two); libevent frees it once it
  // has been written.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(frames.Size()));
  if (copy == nullptr) return 0;
  const FSM before = socket->sendCipher;
  const std::uint8_t* plain = frames.Bytes();
  std::size_t begin = 0;
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    const std::size_t end = frames.End(i);
    socket->sendCipher.Scramble(plain + begin, copy + begin, end - begin);
    socket->sendCipher.Advance();
    begin = end;
  }
  // Adding wakes the write side as bufferevent_write does.
  if (evbuffer_add_reference(bufferevent_get_output(socket->bev), copy, frames.Size(), &FreeCopy, nullptr) != 0) {
    std::free(copy);
    socket->sendCipher = before;
    return 0;
  }
  return frames.Size();
}

}  // namespace zazadurad

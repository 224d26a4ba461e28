#include "server/server_main.h"

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "server/account_store.h"
#include "server/open_account_store.h"
#include "server/pg_account_store.h"
#include "server/server_texts.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_mgr.h"
#include "zazadurad/socket_ex.h"
#include "zazadurad/socket_mgr.h"
#include "zazadurad/timer_mgr.h"

namespace server {

using zazadurad::SocketEx;
using zazadurad::SocketMgr;
using zazadurad::TimerMgr;

std::atomic<bool> ServerMain::signalStop_{false};

ServerMain::ServerMain(const ServerOptions& options, IAccountStore::HashLimits limits, bool readStdin)
    : options_(options),
      readStdin_(readStdin),
      store_(MakeAccountStore(options.dbPath, limits)),
      replay_(Replay::Source{options.dayFile, options.seed}, PauseMsFor(options)) {}

ServerMain::~ServerMain() {
  stdin_.Stop();
  sessions_.reset();
}

std::uint32_t ServerMain::SlotIntervalMs(std::uint32_t slotsPerMinute) {
  return std::max<std::uint32_t>(1, 60000 / std::max<std::uint32_t>(1, slotsPerMinute));
}

std::uint64_t ServerMain::PauseMsFor(const ServerOptions& options) {
  if (options.speedMax) return kMinPauseMs;
  return std::max<std::uint64_t>(kMinPauseMs, std::uint64_t{kPauseSlots} * SlotIntervalMs(options.speed));
}

std::string ServerMain::ListenFailureCause(int error) {
  switch (error) {
    case EADDRINUSE:
      return texts::kCausePortInUse;
    case EACCES:
      return texts::kCausePortDenied;
    case EADDRNOTAVAIL:
      return texts::kCauseNoSuchAddress;
    case 0:
      return texts::kCauseUnknown;
    default:
      return std::strerror(error);
  }
}

void ServerMain::RequestStopFromSignal() { signalStop_.store(true, std::memory_order_relaxed); }

bool ServerMain::OnInit() {
  if (!store_->Open(options_.dbPath)) {
    ZLOG_ERROR(texts::kLogDbFailed, DbForLog(options_.dbPath).c_str(), store_->LastError().c_str());
    return false;
  }
  std::string error;
  if (!replay_.Load(options_.wallClock ? -1 : options_.startSlot, &error)) {
    ZLOG_ERROR(texts::kLogDayFailed, error.c_str());
    return false;
  }
  sessions_ = std::make_unique<Sessions>(*store_, replay_.Feed(), *this, work_);
  if (!IsDatabaseUrl(options_.dbPath) && !options_.dbPath.empty() && options_.dbPath != ":memory:") {
    // store_ has just checked the file; the writer opens it as it is.
    auto writer = std::make_unique<AccountStore>(store_->Limits());
    if (!writer->OpenAccepted(options_.dbPath)) {
      ZLOG_ERROR(texts::kLogDbFailed, options_.dbPath.c_str(), writer->LastError().c_str());
      return false;
    }
    writer_ = std::move(writer);
    sessions_->SetWriter(*writer_, storeWork_);
  }
  if (options_.wallClock) replay_.FollowClock(*sessions_, Replay::LocalWallMinute(std::time(nullptr)));
  if (std::optional<std::string> promotion = store_->LoadPromotion()) sessions_->SetPromotion(*promotion);
  // Pushes fill every connection's output with fresh buffers each pass, and
  // the C library would hand the freed heap top back at once, only for the
  // next pass to fault it in again page by page. It is kept until the
  // periodic trim in Update instead.
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
  zazadurad::PacketMgr& packets = zazadurad::PacketMgr::Instance();
  packets.SetInputBound(kMaxQueuedFrames, kMaxQueuedBytes);
  packets.SetPassShare(kPassShare);

  SocketMgr& sockets = SocketMgr::Instance();
  if (!sockets.Listen(options_.listenAddress.c_str(), options_.listenPort, kListenKey)) {
    ZLOG_ERROR(texts::kLogListenFailed, options_.listenAddress.c_str(), options_.listenPort,
               ListenFailureCause(sockets.LastListenError()).c_str());
    return false;
  }
  // Tests and scripts start the server on port 0 and read the bound port from
  // this line.
  ZLOG_INFO(texts::kLogListening, options_.listenAddress.c_str(), sockets.ListenPort(kListenKey));

  // At max speed the timer is due every pass and OnSlotTimer decides.
  const std::uint32_t interval =
      options_.wallClock ? kWallTickMs : options_.speedMax ? 1 : SlotIntervalMs(options_.speed);
  slotTimer_ = TimerMgr::Instance().AddTimer(interval, true, &ServerMain::OnSlotTimer, this);
  if (options_.wallClock) {
    ZLOG_INFO(texts::kLogWallClock, replay_.PublishedThrough());
  } else if (options_.speedMax) {
    ZLOG_INFO("%s", texts::kLogSpeedMax);
  } else {
    ZLOG_INFO(texts::kLogSpeed, options_.speed);
  }

  // Last of the steps that may fail: a failed start frees the event base
  // right after OnInit, so no event may be left on it then.
  if (auto* shared = dynamic_cast<PgAccountStore*>(store_.get())) {
    if (!notices_.Start(sockets.EventBase(), *shared, *sessions_)) return false;
    sessions_->ShareGuessCount(shared);
  }
  console_.Register();
  if (readStdin_) stdin_.Start(0);
  initOk_ = true;
  return true;
}

void ServerMain::OnShutdown() {
  notices_.Stop();
  stdin_.Stop();
  if (slotTimer_ != 0) TimerMgr::Instance().RemoveTimer(slotTimer_);
  slotTimer_ = 0;
}

void ServerMain::OnExit() {}

void ServerMain::Update() {
  if (signalStop_.exchange(false, std::memory_order_relaxed)) {
    ZLOG_INFO("%s", texts::kLogSignal);
    Stop();
  }
  if (!sessions_) return;
  work_.Drain();
  storeWork_.Drain();
  const std::uint64_t now = TimerMgr::NowMs();
  notices_.Drain(now);
  if (now - lastScan_ >= kScanMs) {
    lastScan_ = now;
    ScanConnections(now);
  }
  if (!marked_.empty()) CloseMarked();
  if (now - lastTrim_ >= kTrimMs) {
    lastTrim_ = now;
    // After a peak (many connections, slow readers, a burst of requests) the
    // freed buffers would otherwise stay with the process: the pool keeps one
    // batch per size class, the C library gives free heap pages back.
    zazadurad::MemoryMgr::Instance().Trim();
    ::malloc_trim(0);
  }
}

ServerMain::Conn& ServerMain::Admit(SocketEx* socket, std::uint64_t now) {
  Conn& c = conns_[socket];
  c.id = nextId_++;
  c.admittedAt = now;
  c.lastFrame = now;
  byId_[c.id] = socket;
  if (conns_.size() > options_.maxClients) {
    ZLOG_WARNING(texts::kLogTooManyClients, options_.maxClients, socket->peerHost,
                 static_cast<unsigned>(socket->peerPort));
    Mark(socket, c, State::kAborting);
  } else {
    // A balancer's connections carry many clients each: no address of theirs.
    const std::string peer = socket->peerHost;
    const bool viaBalancer =
        std::find(options_.balancers.begin(), options_.balancers.end(), peer) != options_.balancers.end();
    sessions_->OnConnected(c.id, viaBalancer ? std::string() : peer);
  }
  return c;
}

void ServerMain::Mark(SocketEx* socket, Conn& c, State state) {
  if (c.state != State::kOpen) return;
  c.state = state;
  marked_.insert(socket);
  // What it still sends is read and dropped from now on.
  zazadurad::PacketMgr::Instance().HoldDispatch(socket, false);
  // From here on nothing of this connection may reach the store: a request
  // still queued, or a password result on its way, would be written without
  // the client ever learning of it.
  if (sessions_) sessions_->MarkClosing(c.id);
}

void ServerMain::ScanConnections(std::uint64_t now) {
  for (SocketEx* socket : SocketMgr::Instance().AcceptedSockets()) {
    if (socket->connType == SocketEx::kAccepted && conns_.find(socket) == conns_.end()) Admit(socket, now);
  }
  std::vector<ConnectionId> overdue;
  std::vector<ConnectionId> idle;
  for (const auto& [socket, c] : conns_) {
    if (c.state != State::kOpen) continue;
    const bool signedIn = sessions_->IsSignedIn(c.id);
    if (!signedIn && now - c.admittedAt >= options_.signInTimeoutMs) overdue.push_back(c.id);
    // The client pings every second: one that has sent nothing whole for this
    // long (silent, or stuck half-way through a frame) is gone.
    if (signedIn && options_.idleTimeoutMs != 0 && now - c.lastFrame >= options_.idleTimeoutMs) idle.push_back(c.id);
  }
  for (ConnectionId id : overdue) {
    ZLOG_WARNING(texts::kLogSignInTimeout, static_cast<unsigned long long>(id),
                 static_cast<unsigned long long>(options_.signInTimeoutMs));
    Close(id);
  }
  for (ConnectionId id : idle) {
    ZLOG_WARNING(texts::kLogIdleTimeout, static_cast<unsigned long long>(id),
                 static_cast<unsigned long long>(options_.idleTimeoutMs));
    Close(id);
  }
}

void ServerMain::OnSlotTimer(void* target, std::uint32_t, std::uint32_t, std::uint64_t*) {
  auto* self = static_cast<ServerMain*>(target);
  if (!self->sessions_) return;
  if (self->options_.wallClock) {
    self->replay_.FollowClock(*self->sessions_, Replay::LocalWallMinute(std::time(nullptr)));
    return;
  }
  if (!self->options_.speedMax) {
    self->replay_.Step(*self->sessions_, TimerMgr::NowMs());
    return;
  }
  // Several slots a pass, so that they leave in large writes, but within
  // kPassPushBytes of output for all connections together, so that the pass
  // stays short for every other client's requests whatever their number.
  // They go to each connection in one piece.
  std::size_t receivers = 0;
  if (!self->ClientsKeepingUp(&receivers)) return;
  self->sessions_->HoldPushes();
  for (;;) {
    // A new day's ResClearYestoday goes with its first slots.
    const Replay::StepResult step = self->replay_.Step(*self->sessions_, TimerMgr::NowMs());
    if (step != Replay::StepResult::kPublished && step != Replay::StepResult::kNewDay) break;
    if (self->sessions_->HeldBytes() * std::max<std::size_t>(receivers, 1) >= kPassPushBytes) break;
  }
  self->sessions_->ReleasePushes();
}

bool ServerMain::ClientsKeepingUp(std::size_t* receivers) const {
  SocketMgr& sockets = SocketMgr::Instance();
  *receivers = 0;
  for (const auto& [socket, c] : conns_) {
    if (c.state != State::kOpen || !sessions_->IsSignedIn(c.id)) continue;
    if (sockets.PendingOutput(socket) >= kLowWater) return false;
    ++*receivers;
  }
  return true;
}

void ServerMain::CloseMarked() {
  SocketMgr& sockets = SocketMgr::Instance();
  const std::uint64_t now = TimerMgr::NowMs();
  std::vector<SocketEx*> closing;
  for (SocketEx* socket : marked_) {
    Conn& c = conns_.at(socket);
    if (c.state == State::kAborting) {
      closing.push_back(socket);
    } else if (!c.sendShutDown && sockets.PendingOutput(socket) == 0) {
      // Everything is with the kernel; the FIN goes after it. Reading goes on
      // (and what arrives is dropped, the connection being marked) until the
      // peer's end of input closes the connection through the socket manager.
      ::shutdown(socket->fd, SHUT_WR);
      c.sendShutDown = true;
    } else if (now >= c.deadline) {
      if (!c.sendShutDown) ZLOG_WARNING(texts::kLogCloseTimeout, static_cast<unsigned long long>(c.id));
      closing.push_back(socket);
    }
  }
  // Each close reports back through OnDisconnect, which edits conns_ and
  // marked_; hence the list taken first.
  for (SocketEx* socket : closing) sockets.CloseAccept(socket);
}

void ServerMain::OnDisconnect(SocketEx* socket) {
  auto it = conns_.find(socket);
  if (it == conns_.end()) return;
  const ConnectionId id = it->second.id;
  marked_.erase(socket);
  byId_.erase(id);
  conns_.erase(it);
  if (sessions_) sessions_->OnDisconnected(id);
}

void ServerMain::OnPacket(zazadurad::Packet* packet) {
  SocketEx* socket = packet ? packet->source : nullptr;
  // No source: the connection was closed after the frame was read.
  if (!socket || !sessions_ || socket->connType != SocketEx::kAccepted) return;
  auto it = conns_.find(socket);
  const std::uint64_t now = TimerMgr::NowMs();
  Conn& c = it != conns_.end() ? it->second : Admit(socket, now);
  c.lastFrame = now;
  if (c.state != State::kOpen) return;
  sessions_->OnRequest(c.id, *packet);
}

void ServerMain::Send(ConnectionId connection, zazadurad::Packet& message) {
  auto found = byId_.find(connection);
  if (found == byId_.end()) return;
  SocketEx* socket = found->second;
  Conn& c = conns_[socket];
  if (c.state != State::kOpen) return;
  SocketMgr& sockets = SocketMgr::Instance();
  AfterSend(socket, c, sockets.SendPacket(&message, socket) != 0);
}

void ServerMain::SendFrames(ConnectionId connection, const zazadurad::EncodedFrames& frames) {
  auto found = byId_.find(connection);
  if (found == byId_.end() || frames.Empty()) return;
  SocketEx* socket = found->second;
  Conn& c = conns_[socket];
  if (c.state != State::kOpen) return;
  AfterSend(socket, c, SocketMgr::Instance().SendFrames(frames, socket) != 0);
}

void ServerMain::AfterSend(SocketEx* socket, Conn& c, bool sent) {
  // A refused write has still stepped the send cipher, so the stream is lost
  // either way; a client that does not read must not grow our memory.
  const std::size_t pending = SocketMgr::Instance().PendingOutput(socket);
  if (!sent || pending > kMaxPendingOutput) {
    if (pending > kMaxPendingOutput)
      ZLOG_WARNING(texts::kLogOutputBound, static_cast<unsigned long long>(c.id), kMaxPendingOutput);
    Mark(socket, c, State::kAborting);
  }
}

void ServerMain::Close(ConnectionId connection) {
  auto found = byId_.find(connection);
  if (found == byId_.end()) return;
  Conn& c = conns_[found->second];
  if (c.state != State::kOpen) return;
  c.deadline = TimerMgr::NowMs() + kCloseGraceMs;
  Mark(found->second, c, State::kDraining);
}

void ServerMain::HoldInput(ConnectionId connection, bool hold) {
  auto found = byId_.find(connection);
  if (found == byId_.end()) return;
  if (conns_[found->second].state != State::kOpen) return;
  zazadurad::PacketMgr::Instance().HoldDispatch(found->second, hold);
}

std::size_t ServerMain::Broadcast(const std::string& utf8) {
  replay_.AddComment(*sessions_, utf8);
  return sessions_->SignedIn().size();
}

void ServerMain::SetPromotion(const std::string& utf8) {
  // A shared store keeps it for every node and tells the others; this node
  // pushes its own at once.
  store_->SavePromotion(utf8);
  sessions_->SetPromotion(utf8);
  sessions_->PushPromotion();
}

std::uint32_t ServerMain::StartNewDay() {
  replay_.NewDay(*sessions_);
  return replay_.DayNumber();
}

std::vector<IServerControl::User> ServerMain::Users() const {
  std::vector<User> users;
  if (!sessions_) return users;
  for (const auto& [id, account] : sessions_->SignedIn()) {
    User u{id, account, {}};
    auto found = byId_.find(id);
    if (found != byId_.end() && found->second->peerHost[0] != '\0')
      u.address = std::string(found->second->peerHost) + ":" + std::to_string(found->second->peerPort);
    users.push_back(std::move(u));
  }
  return users;
}

}  // namespace server

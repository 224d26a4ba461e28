#pragma once
// ServerMain: the server's logic object. GameMain::Startup runs it on the main
// thread: it listens and accepts through SocketMgr, hands every decoded
// request to Sessions, sends Sessions' answers and pushes through SocketMgr,
// advances the market replay from a TimerMgr timer and offers the console
// commands.
//
// Connections. A connection becomes known at its first message and gets a
// ConnectionId from a counter (never reused, unlike socket descriptors and
// object addresses). The socket manager clears `source` of queued messages
// whose connection it destroyed, so a message with no source is dropped.
// Closing is never done inside a callback: Close (from Sessions, during
// OnPacket) and the output bound (inside Send) only mark the connection, and
// Update, which runs after the pass's dispatch, closes it with CloseAccept:
//   - a draining connection (Sessions asked, its last answer must arrive):
//     once its pending output is empty, its sending side is shut down (FIN
//     after the last byte) and its input is still read and dropped until the
//     peer closes, so that no unread input makes the kernel answer with a
//     reset that would throw the unsent answer away; CloseAccept comes at the
//     peer's end of input (through the socket manager) or kCloseGraceMs after
//     the close was asked for, whichever is first;
//   - an aborted connection (a client that does not read, one over the
//     connection cap) is closed at once, its pending output thrown away.
// A marked connection gets no more messages and its requests are ignored;
// Sessions learns of the mark at once (MarkClosing), so that neither its
// queued requests nor a password result still out reach the store.
//
// Limits. Accepted connections are discovered at their first message or by a
// scan of the socket manager's table every kScanMs (one that never sends
// still counts). Beyond options.maxClients a new connection is closed at
// once with a warning. One that has not signed in options.signInTimeoutMs
// after it was discovered is closed (draining), and so is a signed-in one that
// has sent no complete message for options.idleTimeoutMs. Per-connection
// request limits are Sessions'. Received requests are bounded per connection
// and handed over a share per pass (kMaxQueued*, kPassShare; see PacketMgr).
// Every kTrimMs the memory pool and the C library give free memory back.
//
// Accounts: a SQLite file, or a PostgreSQL database shared with other nodes
// (options.dbPath a postgresql:// URL). With PostgreSQL, NodeNotices brings
// the other nodes' referral notices and promotion texts; the promotion text
// is read from the database at start and stored there by `promote`.
//
// Password work runs on the framework's thread pool (PoolWorkRunner); Update
// drains its results on this thread every pass.
//
// Account store connections. `store_` is this thread's: Sessions' reads, the
// console, start-up, and with PostgreSQL everything else too (notices, the
// shared guess count, the writes). With a SQLite file the writes made for
// requests go through a second connection to the same file, `writer_`, used
// only by the jobs of `storeWork_`, a PoolWorkRunner with one slot: the jobs
// run one at a time on the pool's workers, each started by this thread after
// it drained the previous one's completion under the runner's lock, so the
// connection (opened without SQLite's own mutex) is never used by two
// threads at once and each hand-over is ordered by that lock. It is opened
// here before Sessions exists and closed in the destructor after the pool has
// stopped. WAL lets this thread's reads go on while a write commits; a
// request is answered only after its commit (see Sessions). PostgreSQL writes
// stay on this thread for now: a second connection there would send the
// registration notices from another backend, which the node's own listener
// would then take for another node's. An in-memory database (tests) cannot
// have a second connection and keeps its writes inline too.
//
// Pacing. A finite speed fires one repeating timer per slot. `--speed max`
// fires every pass and, while every signed-in connection's pending output is
// below kLowWater, publishes slots until they come to kPassPushBytes over all
// signed-in connections (at least one slot; a new day's ResClearYestoday goes
// with its first slots), so the replay runs as fast as the slowest client
// reads (up to the bound at which that client is cut off) and a pass stays
// short. A signed-in connection therefore holds at most kLowWater plus one
// pass's slots of pushes, and any connection at most kMaxPendingOutput.
// `--clock wall` checks the local time every kWallTickMs and publishes the
// slots whose minute has come (Replay::FollowClock); the first check, at
// start, publishes the day so far.
//
// Sending. A push is encoded once for all connections (Sessions builds
// EncodedFrames); each connection's copy is scrambled straight from it into
// a buffer of its own that libevent writes and frees (SocketMgr::SendFrames).
// The slots of one pass, and the day so far at a sign-in, go to a connection
// as one piece.
//
// Threads: everything runs on the logic thread (the thread calling Startup),
// except RequestStopFromSignal, which only stores a lock-free atomic, the
// stdin reader thread, which only queues console lines (see StdinReader), and
// the pool's workers, which run password work and hand it back through the
// runner's lock (see PoolWorkRunner). Stop and IsStopping are the framework's
// atomics. No lock of its own.
//
// Ownership: owns the account stores, the work runners, the replay, Sessions,
// the console and the stdin reader. Sessions is destroyed only in the
// destructor, after Startup has released SocketMgr (whose Release still
// reports every connection through OnDisconnect) and the thread pool; the
// runners after Sessions, the stores after the runners.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/accounts.h"
#include "server/node_notices.h"
#include "server/pool_work_runner.h"
#include "server/replay.h"
#include "server/server_console.h"
#include "server/server_options.h"
#include "server/session_output.h"
#include "server/sessions.h"
#include "server/stdin_reader.h"
#include "zazadurad/game_main.h"

namespace server {

class ServerMain final : public zazadurad::GameMain, public ISessionOutput, public IServerControl {
 public:
  static constexpr std::int32_t kListenKey = 2;
  static constexpr std::size_t kMaxPendingOutput = std::size_t{1} << 20;
  static constexpr std::size_t kLowWater = std::size_t{64} << 10;
  // `--speed max`: one pass publishes slots until their pushes come to this
  // many bytes over all signed-in connections (at least one slot).
  static constexpr std::size_t kPassPushBytes = std::size_t{16} << 20;
  static constexpr std::uint64_t kCloseGraceMs = 5000;
  static constexpr std::uint64_t kMinPauseMs = 1000;
  static constexpr std::uint32_t kPauseSlots = 10;
  static constexpr std::uint64_t kScanMs = 20;
  // Received requests a connection may have waiting (count, frame bytes)
  // before the server stops reading it, and how many of them one pass
  // handles; see PacketMgr.
  static constexpr std::uint32_t kMaxQueuedFrames = 64;
  static constexpr std::uint32_t kMaxQueuedBytes = 16 * 1024;
  static constexpr std::uint32_t kPassShare = 2;
  // On the wall clock: how often the time is checked.
  static constexpr std::uint32_t kWallTickMs = 250;
  // How often freed memory is given back to the system, and how much free
  // heap may stay with the process in between.
  static constexpr std::uint64_t kTrimMs = 10000;
  static constexpr int kKeptFreeHeap = 256 << 20;

  // `readStdin`: feed console commands from standard input.
  ServerMain(const ServerOptions& options, IAccountStore::HashLimits limits, bool readStdin = true);
  ~ServerMain() override;

  // The rest between the last slot of a day and the next day.
  static std::uint64_t PauseMsFor(const ServerOptions& options);
  // The slot interval of a finite speed, in milliseconds (at least 1).
  static std::uint32_t SlotIntervalMs(std::uint32_t slotsPerMinute);

  // Why listening failed, from SocketMgr::LastListenError.
  static std::string ListenFailureCause(int error);

  // Async-signal-safe: asks the running server to stop at its next pass.
  static void RequestStopFromSignal();

  // GameMain.
  bool OnInit() override;
  void OnShutdown() override;
  void Update() override;
  bool ReleasesPackets() override { return true; }
  void OnExit() override;
  void OnDisconnect(zazadurad::SocketEx* socket) override;
  void OnPacket(zazadurad::Packet* packet) override;

  // ISessionOutput.
  void Send(ConnectionId connection, zazadurad::Packet& message) override;
  void SendFrames(ConnectionId connection, const zazadurad::EncodedFrames& frames) override;
  void Close(ConnectionId connection) override;
  void HoldInput(ConnectionId connection, bool hold) override;

  // IServerControl (console commands).
  std::size_t Broadcast(const std::string& utf8) override;
  void SetPromotion(const std::string& utf8) override;
  std::uint32_t StartNewDay() override;
  std::vector<User> Users() const override;
  void StopServer() override { Stop(); }

  // True when OnInit succeeded and the loop ran to its end.
  bool InitSucceeded() const { return initOk_; }

 private:
  enum class State { kOpen, kDraining, kAborting };
  struct Conn {
    ConnectionId id = 0;
    State state = State::kOpen;
    std::uint64_t admittedAt = 0;
    std::uint64_t lastFrame = 0;  // the last complete message (or the admission)
    std::uint64_t deadline = 0;  // kDraining: close by then regardless
    bool sendShutDown = false;   // kDraining: output gone, FIN sent
  };

  static void OnSlotTimer(void* self, std::uint32_t, std::uint32_t, std::uint64_t*);
  // True when no signed-in open connection has kLowWater or more output
  // pending; `receivers` is then their number.
  bool ClientsKeepingUp(std::size_t* receivers) const;
  // Registers a newly seen accepted connection; over the cap it is marked
  // for an immediate close.
  Conn& Admit(zazadurad::SocketEx* socket, std::uint64_t now);
  void Mark(zazadurad::SocketEx* socket, Conn& c, State state);
  // After a send to an open connection: a refused one, or output past
  // kMaxPendingOutput, aborts the connection.
  void AfterSend(zazadurad::SocketEx* socket, Conn& c, bool sent);
  // Finds connections that never sent anything, closes those overdue to sign in.
  void ScanConnections(std::uint64_t now);
  void CloseMarked();

  // Constant after construction.
  const ServerOptions options_;
  const bool readStdin_;

  std::unique_ptr<IAccountStore> store_;  // SQLite or PostgreSQL, by options.dbPath
  std::unique_ptr<IAccountStore> writer_;  // SQLite file only: storeWork_'s connection
  PoolWorkRunner work_;
  PoolWorkRunner storeWork_{PoolWorkRunner::kStoreSlots};
  Replay replay_;
  std::unique_ptr<Sessions> sessions_;  // from OnInit to the destructor
  NodeNotices notices_;                 // PostgreSQL only: from OnInit to OnShutdown
  ServerConsole console_{*this};
  StdinReader stdin_;
  std::uint64_t slotTimer_ = 0;
  bool initOk_ = false;

  std::unordered_map<zazadurad::SocketEx*, Conn> conns_;
  std::unordered_map<ConnectionId, zazadurad::SocketEx*> byId_;
  std::unordered_set<zazadurad::SocketEx*> marked_;  // connections in kDraining or kAborting
  ConnectionId nextId_ = 1;
  std::uint64_t lastScan_ = 0;
  std::uint64_t lastTrim_ = 0;

  static std::atomic<bool> signalStop_;
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only store a lock-free atomic");
};

}  // namespace server

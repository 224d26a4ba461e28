#pragma once
// SocketMgr: the framework's single owner of network connections: the
// listening and outgoing table (by key), the accepted table (by socket), the
// libevent event base of the logic thread, and the hand-over of requests that
// other threads make (connect, close) to that thread.
//
// Threads.
//   - The logic thread is the thread that installed the event base
//     (SetEventBase, run by GameMain::Startup before its loop). Every libevent
//     object, every callback, SendPacket, SendFrames, PendingOutput and the
//     per-frame work run there only.
//   - Connect, CloseListenOrConnect, CloseSocketEx, CloseAccept and Listen may
//     be called from any thread. Off the logic thread the blocking TCP connect
//     runs on the caller; everything that touches a table or libevent is queued
//     as a command (with a WakeSignal), run by the logic thread on its next
//     event-base pass, and
//     waited for, so its effects (and exceptions) are those of a call made on
//     the logic thread. With no logic thread (before SetEventBase, after
//     Release or SetEventBase(nullptr)) the command runs inline on the caller.
//     When the logic thread lets go while commands are still queued, they are
//     not run: their callers wake and see a failure (Connect null, Listen
//     false, a close does nothing, as letting go closes everything anyway).
//   - The close operations may be given a pointer whose connection is gone
//     already: they look it up in the tables (under table_lock_) before
//     reading anything from it and ignore it when it is not registered. The
//     one case this cannot tell apart is a new connection allocated at the
//     address of a destroyed one; a caller off the logic thread that wants to
//     close the server connection should close it by key.
//   - IsConnected and FindSocket may be called from any thread; they read the
//     tables under table_lock_. A pointer from FindSocket (or Connect) may be
//     dereferenced only on the logic thread: elsewhere the connection may be
//     destroyed at any moment. Ask IsConnected instead.
//
// Locks, in the order they are taken (never the other way round):
//   table_lock_ (recursive) guards connections_, accepted_, registered_ and
//     base_ and is held for the whole of every register and close, including
//     the logic object's OnDisconnect; a logic object therefore must not wait,
//     inside OnDisconnect, for a thread that may be asking SocketMgr something;
//   command_lock_ guards commands_ and logicThread_ (never held while a
//     command runs, nor while table_lock_ is awaited);
//   then the logic object's own locks, the logger's lock and the memory
//     pool's class locks (always innermost).
// No caller waits for the logic thread while holding table_lock_: the *Now
// operations never hand over again.
//
// A caller off the logic thread waits for the next pass of the loop, or for
// the logic thread to let go of the base, whichever comes first; Startup lets
// go on each of its exits, including a failed initialisation. A logic thread
// that stays bound but stops making passes without letting go (a hang inside
// a pass) still keeps such callers waiting.
//
// Ownership: SocketEx objects belong to the tables from registration until a
// close operation destroys them, right after OnDisconnect.
#include <event2/util.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

struct bufferevent;
struct event;
struct event_base;
struct evconnlistener;
struct sockaddr;

namespace zazadurad {

class EncodedFrames;
class Packet;
class SocketEx;

class SocketMgr {
 public:
  // The key under which the one outgoing connection is registered.
  static constexpr std::int32_t kServerKey = 1;
  static constexpr std::chrono::milliseconds kRetryDelay{1000};
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
  // How long a listener rests by default after an accept failure
  // (descriptors exhausted).
  static constexpr std::chrono::milliseconds kAcceptPause{200};
  // The most an accepted connection's output writes in one pass (libevent's
  // own default is 16 KiB): a client that is sent a whole day at once takes
  // it in one write, while a pass over many busy connections stays bounded.
  static constexpr std::size_t kMaxSingleWrite = std::size_t{64} << 10;

  static SocketMgr& Instance();

  event_base* EventBase() const { return base_; }
  // Takes ownership of `base` (freed by Release) and makes the calling thread
  // the logic thread, which must be the thread that runs the base. A previous
  // base is freed first, after closing the connections wired to it.
  void SetEventBase(event_base* base);
  // Closes every connection of both tables (OnDisconnect for each), then frees
  // the event base. Logic thread (or no logic thread at all).
  void Release();

  static constexpr std::uint32_t kWaitForever = UINT32_MAX;
  // One pass of the event base, logic thread. maxWaitMs 0: non-blocking.
  // Otherwise it first waits, at most maxWaitMs (kWaitForever: no limit),
  // for something to do: a socket ready, one of libevent's own timers due,
  // or a WakeSignal (other threads' commands, events, lines, requests, a
  // stop). No base: returns at once.
  void RunEventBase(std::uint32_t maxWaitMs);

  // Opens the outgoing connection under key 1, or returns the one registered
  // there already. retry < 0: one attempt; 0: retries every second without
  // end; n > 0: at most n + 1 attempts. Blocks the caller meanwhile; one
  // attempt waits at most the connect timeout.
  SocketEx* Connect(const char* host, std::uint16_t port, std::int32_t retry);
  // Listens on an IPv4 address ("" or "0.0.0.0": every address) and port (0:
  // any free one) under `key`. False, with an error line, when the key is taken
  // or the socket cannot be bound.
  bool Listen(const char* host, std::uint16_t port, std::int32_t key);
  // The errno of the last Listen's failure (EINVAL: not an IPv4 address,
  // ENOTCONN: no event base; EADDRINUSE, EACCES, ... from the socket calls),
  // 0 after a success or a failure of another kind. Any thread.
  int LastListenError() const { return lastListenError_.load(); }
  // The port a listening connection is bound to; 0 when the key is not one.
  std::uint16_t ListenPort(std::int32_t key);

  SocketEx* FindSocket(std::int32_t key);
  bool IsConnected(std::int32_t key);
  SocketEx* FindAccepted(evutil_socket_t fd);
  // The accepted connections, in socket order. Logic thread.
  std::vector<SocketEx*> AcceptedSockets();
  // Bytes handed to libevent and not yet written to the socket. Logic thread.
  std::size_t PendingOutput(SocketEx* socket);

  void CloseSocketEx(SocketEx* socket);
  void CloseListenOrConnect(std::int32_t key);
  void CloseAccept(SocketEx* socket);

  // Encodes, scrambles and hands one message to libevent; returns the frame
  // length, or 0 when nothing was sent. The caller keeps the message.
  std::uint32_t SendPacket(Packet* packet, SocketEx* socket);
  // Scrambles `length` encoded bytes in place and hands them to libevent.
  std::uint32_t SendPacket(std::uint8_t* bytes, std::uint16_t length, SocketEx* socket);
  // Hands every frame of `frames` to libevent in one piece, each scrambled
  // with the connection's cipher state in turn: the same bytes as one
  // SendPacket per message, but the frames are encoded once for any number of
  // connections and copied once, scrambling as they go. Returns the bytes
  // handed on, or 0 when nothing was (the cipher then has not moved).
  std::size_t SendFrames(const EncodedFrames& frames, SocketEx* socket);

  // For tests: bound one connect attempt differently.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeoutMs_ = timeout.count(); }
  // For tests: rest listeners differently after an accept failure; applies
  // to the next failure, not to a rest already begun.
  void SetAcceptPause(std::chrono::milliseconds pause) { acceptPauseMs_ = pause.count(); }
  // For tests: commands of other threads waiting for the logic thread.
  std::size_t QueuedCommands();

 private:
  struct Command {
    std::function<void()> run;
    bool done = false;  // guarded by command_lock_
    bool ran = false;   // guarded by command_lock_; stays false when abandoned
    std::exception_ptr error;
  };

  SocketMgr();
  ~SocketMgr();

  // Runs `fn` on the logic thread and waits for it; inline when the caller is
  // the logic thread or there is none. False when `fn` never ran because the
  // logic thread let go of the base first.
  bool RunOnLogicThread(std::function<void()> fn);
  // Runs every queued command; logic thread.
  void DrainCommands();
  // Forgets the logic thread and abandons the commands still queued, waking
  // their callers; later commands run inline on their callers.
  void UnbindLogicThread();
  // Whether `socket` is a live connection of either table; under table_lock_.
  bool IsRegistered(const SocketEx* socket) const { return registered_.count(socket) != 0; }

  // One blocking attempt bounded by connectTimeout_; the socket or kNoSocket.
  evutil_socket_t AttemptConnect(const char* host, std::uint16_t port) const;
  // Wires a connected socket to the event base and registers it under key 1;
  // logic thread. Returns the connection now registered there (another one
  // when a concurrent Connect won), or null when it could not be wired.
  SocketEx* Register(SocketEx* socket, evutil_socket_t fd, const char* host, std::uint16_t port);
  bool ListenNow(const char* host, std::uint16_t port, std::int32_t key);
  void CloseSocketNow(SocketEx* socket);
  // Every connection of both tables, listening and outgoing first. Run with
  // base_ cleared, so that an OnDisconnect that connects or listens again
  // cannot wire anything to the base being torn down.
  void CloseAllNow();
  void CloseKeyNow(std::int32_t key);
  void CloseAcceptNow(SocketEx* socket);
  // Tells the logic object, then tears down and destroys; under table_lock_.
  void CloseRegistered(SocketEx* socket, bool accepted);

  static void OnEvent(bufferevent* bev, short what, void* ctx);
  static void OnAccept(evconnlistener* listener, evutil_socket_t fd, sockaddr* address, int length, void* ctx);
  static void OnAcceptError(evconnlistener* listener, void* ctx);
  static void OnAcceptResume(evutil_socket_t, short, void* ctx);
  static void OnWake(evutil_socket_t, short, void* ctx);
  static void OnWaitTimer(evutil_socket_t, short, void* ctx);

  std::recursive_mutex table_lock_;
  std::map<std::int32_t, SocketEx*> connections_;    // guarded by table_lock_
  std::map<evutil_socket_t, SocketEx*> accepted_;    // guarded by table_lock_
  // Every connection of both tables, so that a pointer from any thread can be
  // checked before it is dereferenced.
  std::unordered_set<const SocketEx*> registered_;   // guarded by table_lock_
  event_base* base_ = nullptr;                       // owned; guarded by table_lock_
  event* wakeEvent_ = nullptr;                       // owned; logic thread: the wake signal's read event
  event* waitTimer_ = nullptr;                       // owned; logic thread: bounds RunEventBase's wait

  std::mutex command_lock_;
  std::condition_variable command_done_;
  std::vector<Command*> commands_;                   // guarded by command_lock_
  std::thread::id logicThread_;                      // guarded by command_lock_; none: no logic thread

  std::atomic<std::int64_t> connectTimeoutMs_{kDefaultConnectTimeout.count()};
  std::atomic<std::int64_t> acceptPauseMs_{kAcceptPause.count()};
  std::atomic<int> lastListenError_{0};
};

}  // namespace zazadurad

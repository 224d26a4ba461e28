#pragma once
// SocketEx: one connection (listening, outgoing or accepted) with its socket,
// its libevent object, its two fixed buffers and its two cipher states.
//
// Ownership: created with plain new and destroyed only by SocketMgr's close
// operations (or by Connect when it gives up); a pointer to it is valid from
// the moment SocketMgr hands it out until the OnDisconnect call that precedes
// its destruction. Every field is used on the logic thread only, except that
// `connected` is also read by SocketMgr::IsConnected from other threads: it is
// atomic for that reason (written on the logic thread, or before the object is
// published in a table).
#include <event2/util.h>

#include <atomic>
#include <cstdint>

#include "zazadurad/buffer.h"
#include "zazadurad/fsm.h"

struct bufferevent;
struct evconnlistener;
struct event;

namespace zazadurad {

class SocketEx {
 public:
  // Connection types.
  static constexpr std::int32_t kNotConnected = 0;
  static constexpr std::int32_t kListening = 1;
  static constexpr std::int32_t kOutgoing = 2;
  static constexpr std::int32_t kAccepted = 3;
  // "No socket". Descriptor 0 is a valid descriptor here (a process started
  // with its standard input closed gets sockets from 0), so -1 marks none.
  static constexpr evutil_socket_t kNoSocket = -1;
  static constexpr std::size_t kHostSize = 16;  // 15 characters and a terminator

  // Seeded as an accepting peer: send with pair Q, receive with pair P.
  SocketEx();
  virtual ~SocketEx() = default;

  SocketEx(const SocketEx&) = delete;
  SocketEx& operator=(const SocketEx&) = delete;

  // Copies host text into peerHost, cut to 15 bytes so that it always ends
  // with a terminator.
  void SetPeerHost(const char* host);

  FSM sendCipher{kSeedQ};
  FSM recvCipher{kSeedP};
  SocketBuffer sendBuffer;
  SocketBuffer recvBuffer;
  std::int32_t connKey = 0;
  // Buffered event of an outgoing or accepted connection; null when none.
  bufferevent* bev = nullptr;
  // A listening socket's listener, and the timer that re-enables it after the
  // process ran out of descriptors; null otherwise.
  evconnlistener* listener = nullptr;
  event* acceptRetry = nullptr;
  std::int32_t connType = kNotConnected;
  evutil_socket_t fd = kNoSocket;
  char peerHost[kHostSize] = {};
  std::uint16_t peerPort = 0;
  std::atomic<std::uint8_t> connected{0};
  // Set when a close has begun, so that a close re-entered from OnDisconnect
  // does nothing. Logic thread.
  bool closing = false;
  // Frames of this connection skipped because their id has no creator, and
  // because their body is shorter than their layout; they decide which of
  // those drops the receive path logs. Logic thread.
  std::uint64_t unknownIdDrops = 0;
  std::uint64_t shortBodyDrops = 0;
  // Received messages of this connection waiting in PacketMgr's queue, and
  // their frame bytes; past PacketMgr's bound reading stops (readPaused) until
  // the dispatch has worked the queue down. Logic thread (PacketMgr).
  std::uint32_t queuedFrames = 0;
  std::uint32_t queuedBytes = 0;
  bool readPaused = false;
  // The dispatch pass this connection last had messages handed over in, and
  // how many; they enforce the per-pass share. Logic thread (PacketMgr).
  std::uint64_t dispatchPass = 0;
  std::uint32_t dispatchedInPass = 0;
  // Set while the logic object holds this connection's messages back
  // (PacketMgr::HoldDispatch). Logic thread (PacketMgr).
  bool dispatchHeld = false;
};

}  // namespace zazadurad

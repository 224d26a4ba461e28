#pragma once
// ISessionOutput: where Sessions puts its answers and pushes. The server's
// socket side implements it; tests record the calls.
//
// Called only from the thread that drives Sessions (the logic thread). An
// implementation must not call back into Sessions from Send or Close (Sessions
// may be walking its connection table), except Sessions::MarkClosing, which
// only sets fields of an existing entry; a failed send is reported later, as
// a disconnection.
#include <cstdint>

#include "zazadurad/encoded_frames.h"
#include "zazadurad/packet.h"

namespace server {

// An opaque connection handle chosen by the socket side; never reused while
// the connection is known to Sessions.
using ConnectionId = std::uint64_t;

class ISessionOutput {
 public:
  virtual ~ISessionOutput() = default;
  // Encodes the message for the connection before returning: the message
  // stays the caller's and may live on the caller's stack. An unknown or
  // closed connection drops it.
  virtual void Send(ConnectionId connection, zazadurad::Packet& message) = 0;
  // Sends messages encoded once for many connections, in their order: the
  // same as a Send of each. The socket side scrambles its connection's copy
  // straight from the shared bytes; this default decodes each frame again and
  // hands it to Send, for outputs that work on messages.
  virtual void SendFrames(ConnectionId connection, const zazadurad::EncodedFrames& frames);
  // Closes the connection after what was sent to it before has gone out, so
  // that a final answer reaches the client. Sessions ignores whatever the
  // connection still sends until the socket side reports OnDisconnected.
  virtual void Close(ConnectionId connection) = 0;
  // Asks the socket side to hand over no more of the connection's requests
  // (`hold`), or to go on again: Sessions holds a connection whose requests
  // pile up behind a slow operation. A held connection's requests, pings
  // included, wait unread (bounded, then TCP holds the sender); a close ends
  // the hold. Without an implementation requests keep coming and the waiting
  // bound closes a connection that sends too many.
  virtual void HoldInput(ConnectionId /*connection*/, bool /*hold*/) {}
};

}  // namespace server

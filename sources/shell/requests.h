#pragma once
// How the shell's windows hand requests to the logic object: the two sending
// functions the dialogs use, with a hook through which tests receive the
// requests instead of the server connection.
//
// Ownership: both functions take the request; it is queued for the server or
// released (or handed to the hook, which then owns it).
//
// Threads: UI thread only; the hook is a plain global set by tests.
#include <functional>
#include <memory>

#include "zazadurad/packet.h"

namespace shell {

enum class SendMode {
  IfConnected,   // sent only while connected
  ConnectFirst,  // a connection attempt first when not connected
};

// Receives every request in place of the logic object while set. Its result
// is ConnectAndSend's (whether the connection could be had).
using RequestHook = std::function<bool(std::unique_ptr<zazadurad::Packet> request, SendMode mode)>;

// Installs a hook (empty function: none) and returns the previous one.
RequestHook SetRequestHook(RequestHook hook);

// Queues the request when connected; otherwise it is released.
void SendIfConnected(zazadurad::Packet* request);
// Connects first when needed; false when that fails (request released).
bool ConnectAndSend(zazadurad::Packet* request);

}  // namespace shell

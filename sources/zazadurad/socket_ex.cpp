/*
 * Gives SocketEx its default construction and a bounded, always-terminated copy of the peer host
 * text.
 */
#include "zazadurad/socket_ex.h"

#include <cstring>

namespace zazadurad {

SocketEx::SocketEx() = default;

void SocketEx::SetPeerHost(const char* host) {
  // Zeroing first supplies the terminator strncpy omits when host has 15 or more bytes; null
  // leaves peerHost empty.
  std::memset(peerHost, 0, sizeof peerHost);
  if (host == nullptr) return;
  std::strncpy(peerHost, host, sizeof peerHost - 1);
}

}  // namespace zazadurad

#pragma once
// The load tools' clients send their requests as the desktop client does:
// encoded, finalised and scrambled with the connection's send cipher, which
// then steps on to the next frame.
#include <cstdint>

#include "zazadurad/fsm.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace bench {

using ClientFrameBuffer = std::uint8_t[zazadurad::Packet::kMaxFrame];

// Writes `m`'s frame into `frame`; returns its length.
inline std::uint32_t EncodeClientFrame(zazadurad::Packet& m, zazadurad::FSM& send, ClientFrameBuffer& frame) {
  zazadurad::PacketStream out(frame, sizeof frame);
  m.Serialize(out, false);
  m.Finalize(out);
  send.Scramble(frame, out.end);
  send.Advance();
  return out.end;
}

}  // namespace bench

/*
 * The default SendFrames splits the shared encoded bytes back into frames. It rebuilds each frame
 * as a message from its id and hands the messages to Send in order.
 */
#include "server/session_output.h"

#include <algorithm>
#include <memory>

#include "zazadurad/packet_stream.h"

namespace server {

void ISessionOutput::SendFrames(ConnectionId connection, const zazadurad::EncodedFrames& frames) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    const std::size_t end = frames.End(i);
    std::uint8_t frame[zazadurad::Packet::kMaxFrame];
    std::copy(frames.Bytes() + begin, frames.Bytes() + end, frame);
    const auto length = static_cast<std::uint32_t>(end - begin);
    const auto id = static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
    std::unique_ptr<zazadurad::Packet> message(zazadurad::PacketCreator::Instance().CreatePacket(id));
    // Advanced before the skip, so a dropped frame leaves the next frame's offsets right; the id
    // is big-endian in bytes 4 and 5.
    begin = end;
    if (!message) continue;  // an unregistered id, or no memory: as Send drops what it cannot encode
    zazadurad::PacketStream in = zazadurad::PacketStream::Borrowing(frame, length);
    message->Serialize(in, true);
    Send(connection, *message);
  }
}

}  // namespace server

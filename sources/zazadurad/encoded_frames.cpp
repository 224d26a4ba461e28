/*
 * Encodes each message into a stack frame of Packet::kMaxFrame bytes and appends it to one byte
 * vector. Each frame's end offset is recorded so frames can be located without separators.
 */
#include "zazadurad/encoded_frames.h"

#include "zazadurad/log_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace zazadurad {

namespace {
constexpr const char* kTooLarge = "协议数据包编码失败，超出发送缓冲区!ID：%d";
}  // namespace

bool EncodedFrames::Add(Packet& message) {
  std::uint8_t frame[Packet::kMaxFrame];
  PacketStream stream(frame, sizeof frame);
  try {
    message.Serialize(stream, false);
    message.Finalize(stream);
  } catch (const EndOfData&) {
    ZLOG_ERROR(kTooLarge, static_cast<int>(message.id));
    return false;
  }
  bytes_.insert(bytes_.end(), frame, frame + stream.end);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  return true;
}

void EncodedFrames::Append(const EncodedFrames& other) {
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  // Offsets are shifted: with 40 bytes here and other's ends at 10 and 25, they become 50 and 65.
  for (std::uint32_t end : other.ends_) ends_.push_back(offset + end);
}

void EncodedFrames::Clear() {
  bytes_.clear();
  ends_.clear();
}

}  // namespace zazadurad

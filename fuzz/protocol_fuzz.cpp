// Decodes arbitrary bytes as a frame of every registered message. A decode
// either succeeds or raises EndOfData; a decoded message must re-encode into a
// send buffer and decode again to the same bytes. The text codec gets the same
// bytes in every direction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace {

using zazadurad::EndOfData;
using zazadurad::Packet;
using zazadurad::PacketCreator;
using zazadurad::PacketStream;

std::vector<std::uint8_t> Encode(Packet& p) {
  std::vector<std::uint8_t> buffer(Packet::kMaxFrame);
  PacketStream s(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  p.Serialize(s, false);
  p.Finalize(s);
  buffer.resize(s.end);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  protocol::RegisterMessages();
  if (size > Packet::kMaxFrame) return 0;  // the receive path refuses longer frames
  for (const auto& [id, create] : PacketCreator::Instance().Creators()) {
    // An exact-size copy, so that any read past the frame is caught.
    std::vector<std::uint8_t> frame(bytes, bytes + size);
    Packet* p = create();
    if (p == nullptr) continue;
    PacketStream in = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
    bool decoded = true;
    try {
      p->Serialize(in, true);
    } catch (const EndOfData&) {
      decoded = false;
    }
    if (decoded) {
      if (in.pos > size) std::abort();
      const std::vector<std::uint8_t> first = Encode(*p);
      Packet* again = create();
      std::vector<std::uint8_t> copy = first;
      PacketStream in2 = PacketStream::Borrowing(copy.data(), static_cast<std::uint32_t>(copy.size()));
      again->Serialize(in2, true);  // must not throw: the frame was made by the codec
      if (Encode(*again) != first) std::abort();
      delete again;
    }
    delete p;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  protocol::FromUtf8(protocol::ToUtf8(text));
  protocol::ToUtf16(text);
  protocol::FromUtf8(text);
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes, wide.size() * 2);
  protocol::FromUtf16(wide);
  return 0;
}

// ctest runs each test in its own process: an id a test puts in the PacketCreator singleton stays taken.
#include "zazadurad/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_stream.h"
#include "support/log_capture.h"

using zazadurad::EndOfData;
using zazadurad::Packet;
using zazadurad::PacketCreator;
using zazadurad::PacketStream;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A message with one field of each kind, serialised by hand.
class Sample : public Packet {
 public:
  // Message id used both as this type's constructor argument and as its registry key in the tests
  // below.
  static constexpr std::uint16_t kId = 0x2F01;
  Sample() : Packet(kId) {}
  // One method handles both directions: the base header comes first, then the fields in the same
  // order, so a frame written here reads back field for field.
  void Serialize(PacketStream& s, bool reading) override {
    Packet::Serialize(s, reading);
    if (reading) {
      number = s.ReadU32();
      s.ReadString(text, sizeof text);
    } else {
      s.WriteU32(number);
      // At most 39 bytes of the 40-byte array are written, so the text is bounded even if it fills
      // the array without a terminator.
      s.WriteString(text, sizeof text - 1);
    }
  }
  std::uint32_t number = 0;
  char text[40] = {};
};

// Builds through CreateMessage, which is what FreshMessageIsZeroEvenInAReusedBlock checks against
// a reused pool block.
Packet* MakeSample() { return zazadurad::CreateMessage<Sample>(); }
// A plain Packet, so a registry test can tell it from a Sample with dynamic_cast.
Packet* MakeOther() { return new (std::nothrow) Packet(0x2001); }
// A creator that returns null, used to check how the registry handles a failed creation.
Packet* NoMemory() { return nullptr; }

// Finalize is expected to leave `pos` at 4, while `end` still marks the whole frame, so the copy
// runs to `end`.
Bytes Encode(Packet& p) {
  std::vector<std::uint8_t> buffer(Packet::kMaxFrame);
  PacketStream s(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  p.Serialize(s, false);
  p.Finalize(s);
  EXPECT_EQ(s.pos, 4u);
  return Bytes(buffer.begin(), buffer.begin() + s.end);
}

}  // namespace

TEST(Packet, MessageWithoutFieldsIsJustTheHeader) {
  Packet ping(0x2019);
  // Eight header bytes: two leading bytes, a length of 8 that counts the header itself, the id 20
  // 19 and two zero tags.
  EXPECT_EQ(Encode(ping), (Bytes{0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00}));
}

TEST(Packet, HeaderCarriesLengthIdAndTags) {
  Sample sample;
  sample.tag1 = 0xA1;
  sample.tag2 = 0xB2;
  sample.number = 0x01020304;
  std::strcpy(sample.text, "hi");
  const Bytes frame = Encode(sample);
  // Length 0x10 = 8 header + 4 number + 2 string length + 2 characters; the number is written most
  // significant byte first.
  EXPECT_EQ(frame, (Bytes{0x78, 0x10, 0x00, 0x10, 0x2F, 0x01, 0xA1, 0xB2, 1, 2, 3, 4, 0x00, 0x02, 'h', 'i'}));

  Bytes copy = frame;
  Sample decoded;
  // Clearing the id makes the read prove the id comes from the frame, not from the constructor.
  decoded.id = 0;
  PacketStream in = PacketStream::Borrowing(copy.data(), static_cast<std::uint32_t>(copy.size()));
  decoded.Serialize(in, true);
  EXPECT_EQ(decoded.id, Sample::kId);
  EXPECT_EQ(decoded.tag1, 0xA1);
  EXPECT_EQ(decoded.tag2, 0xB2);
  EXPECT_EQ(decoded.number, 0x01020304u);
  EXPECT_STREQ(decoded.text, "hi");
}

TEST(Packet, FrameTooShortForItsLayoutRaisesEndOfData) {
  // Each length cuts the frame at a different point: 0 and 1 inside the header, 7 inside the tags,
  // 8 right after the header, 11 inside the number and 13 inside the string length.
  for (std::uint32_t length : {0u, 1u, 7u, 8u, 11u, 13u}) {
    Bytes frame = {0x78, 0x10, 0x00, 0x10, 0x2F, 0x01, 0, 0, 1, 2, 3, 4, 0x00, 0x02, 'h', 'i'};
    Sample decoded;
    PacketStream in = PacketStream::Borrowing(frame.data(), length);
    EXPECT_THROW(decoded.Serialize(in, true), EndOfData) << length;
  }
}

TEST(Packet, SurplusBytesAreIgnored) {
  // The length field says 0x13 (19) and three spare bytes follow, but decoding stops after the 16
  // bytes the layout needs.
  Bytes frame = {0x78, 0x10, 0x00, 0x13, 0x2F, 0x01, 0, 0, 1, 2, 3, 4, 0x00, 0x02, 'h', 'i', 9, 9, 9};
  Sample decoded;
  PacketStream in = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  decoded.Serialize(in, true);
  EXPECT_EQ(decoded.number, 0x01020304u);
  EXPECT_STREQ(decoded.text, "hi");
  EXPECT_EQ(in.pos, 16u);
}

TEST(Packet, FrameLongerThanItsLengthFieldCanHoldIsRefused) {
  PacketStream s = PacketStream::Growing(4096);
  Packet p(0x2001);
  p.Serialize(s, false);
  // Writing at `pos` 70000 makes the frame longer than a 16-bit length can state, so Finalize
  // throws.
  s.pos = 70000;
  s.WriteU8(0);
  EXPECT_THROW(p.Finalize(s), EndOfData);
}

TEST(PacketCreator, CreatesRegisteredIdsOnly) {
  PacketCreator& registry = PacketCreator::Instance();
  ASSERT_TRUE(registry.InsertCreator(Sample::kId, &MakeSample));
  Packet* p = registry.CreatePacket(Sample::kId);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<Sample*>(p), nullptr);
  // A created message has its id set and no source; the test deletes it with plain delete.
  EXPECT_EQ(p->id, Sample::kId);
  EXPECT_EQ(p->source, nullptr);
  delete p;
  EXPECT_EQ(registry.CreatePacket(0x2FFF), nullptr);
}

TEST(PacketCreator, IdsSharingALookupSlotAreBothFound) {
  // 0x2F01 and 0x2E00 mix to the same slot of the direct lookup table.
  PacketCreator& registry = PacketCreator::Instance();
  ASSERT_TRUE(registry.InsertCreator(0x2F01, &MakeSample));
  ASSERT_TRUE(registry.InsertCreator(0x2E00, &MakeOther));
  Packet* first = registry.CreatePacket(0x2F01);
  Packet* second = registry.CreatePacket(0x2E00);
  EXPECT_NE(dynamic_cast<Sample*>(first), nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dynamic_cast<Sample*>(second), nullptr);
  EXPECT_EQ(registry.CreatePacket(0x2F00), nullptr);
  delete first;
  delete second;
}

namespace {
// A decoder that counts its calls and reads like the creator's message would.
int decoderCalls = 0;
// Counts its calls so the test can tell whether Decode went through it or through creator plus
// Serialize.
Packet* DecodeSample(PacketStream& s) {
  ++decoderCalls;
  Packet* p = MakeSample();
  p->Serialize(s, true);  // the tests below give it whole frames only
  return p;
}
}  // namespace

TEST(PacketCreator, DecodeUsesTheDecoderOrElseCreatorAndSerialize) {
  PacketCreator& registry = PacketCreator::Instance();
  // 0x2F01 and 0x2E00 share a lookup slot: the second is found in the maps.
  ASSERT_TRUE(registry.InsertCreator(0x2F01, &MakeSample));
  // Only 0x2E00 gets a decoder. 0x2F01 must decode through its creator and Serialize, so the
  // expected decoder count is 1 for 0x2E00 and 0 for 0x2F01, while both consume all 16 bytes.
  ASSERT_TRUE(registry.InsertCreator(0x2E00, &MakeSample, &DecodeSample));
  Bytes frame = {0x78, 0x10, 0x00, 0x10, 0x2F, 0x01, 0, 0, 1, 2, 3, 4, 0x00, 0x02, 'h', 'i'};
  for (std::uint16_t id : {std::uint16_t{0x2F01}, std::uint16_t{0x2E00}}) {
    decoderCalls = 0;
    PacketStream in = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
    std::unique_ptr<Packet> p(registry.Decode(id, in));
    auto* sample = dynamic_cast<Sample*>(p.get());
    ASSERT_NE(sample, nullptr) << id;
    EXPECT_EQ(decoderCalls, id == 0x2E00 ? 1 : 0);
    EXPECT_EQ(sample->number, 0x01020304u);
    EXPECT_STREQ(sample->text, "hi");
    EXPECT_EQ(in.pos, 16u);
  }
  // A short frame through the creator raises EndOfData and frees the message
  // (the sanitizer build reports a leak otherwise).
  PacketStream shortFrame = PacketStream::Borrowing(frame.data(), 13);
  // 13 bytes end inside the string length, so the creator path throws EndOfData.
  EXPECT_THROW(registry.Decode(0x2F01, shortFrame), EndOfData);
  PacketStream any = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  // An id with no creator decodes to null rather than throwing.
  EXPECT_EQ(registry.Decode(0x2D00, any), nullptr);
}

// A creator returning null makes CreatePacket and Decode return null without reading. A null
// creator function is refused and leaves no entry.
TEST(PacketCreator, CreatorWithoutMemoryGivesNull) {
  PacketCreator& registry = PacketCreator::Instance();
  ASSERT_TRUE(registry.InsertCreator(0x2F02, &NoMemory));
  EXPECT_EQ(registry.CreatePacket(0x2F02), nullptr);
  Bytes frame = {0x78, 0x10, 0x00, 0x08, 0x2F, 0x02, 0, 0};
  PacketStream in = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  EXPECT_EQ(registry.Decode(0x2F02, in), nullptr);
  EXPECT_FALSE(registry.InsertCreator(0x2F03, nullptr));
  EXPECT_EQ(registry.Creators().count(0x2F03), 0u);
}

TEST(PacketCreator, DuplicateKeepsTheFirstAndLogs) {
  testsupport::LogCapture* log = testsupport::LogCapture::Install();
  PacketCreator& registry = PacketCreator::Instance();
  ASSERT_TRUE(registry.InsertCreator(0x2001, &MakeSample));
  // The second registration for an id fails, logs one error line naming InsertCreator and the id
  // (8193 is 0x2001 in decimal), and keeps the first creator.
  EXPECT_FALSE(registry.InsertCreator(0x2001, &MakeOther));
  const std::vector<testsupport::LogCapture::Line> lines = log->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 'E');
  EXPECT_EQ(lines[0].function, "PacketCreator::InsertCreator");
  EXPECT_EQ(lines[0].text, "协议结构创建函数已存在!ID：8193(0x2001)");
  EXPECT_EQ(registry.Creators().at(0x2001), &MakeSample);
}

TEST(PacketCreator, FreshMessageIsZeroEvenInAReusedBlock) {
  zazadurad::MemoryMgr& pool = zazadurad::MemoryMgr::Instance();
  pool.Init();
  {
    // Dirty the block the next Sample will get.
    void* block = pool.Allocate(sizeof(Sample));
    // The block is dirtied with 0xAB and freed, so the next allocation of this size is expected to
    // reuse it (asserted below), making the zero checks meaningful.
    std::memset(block, 0xAB, sizeof(Sample));
    pool.Free(block);
    Sample* s = zazadurad::CreateMessage<Sample>();
    ASSERT_EQ(static_cast<void*>(s), block);
    EXPECT_EQ(s->id, Sample::kId);
    EXPECT_EQ(s->tag1, 0);
    EXPECT_EQ(s->tag2, 0);
    EXPECT_EQ(s->source, nullptr);
    EXPECT_EQ(s->number, 0u);
    for (char c : s->text) ASSERT_EQ(c, '\0');
    delete s;
  }
  pool.Release();
}

TEST(PacketFactory, RegistersAtConstruction) {
  // Static, so the factory outlives the test and registers 0x2F04 only once per process.
  static const zazadurad::PacketFactory factory(0x2F04, &MakeSample);
  EXPECT_EQ(PacketCreator::Instance().Creators().at(0x2F04), &MakeSample);
}

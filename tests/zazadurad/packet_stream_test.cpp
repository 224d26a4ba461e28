/*
 * Tests of PacketStream, a cursor over a byte buffer with a read/write position `pos`, a
 * high-water mark `end`, a `capacity`, and flags for byte order, growth, ownership and borrowing.
 * The tests cover how integers, length-prefixed strings and fixed text fields are laid out. They
 * check that every short read or full write throws EndOfData without moving `pos`, or moves it
 * only past a length already consumed. They also check how a growable stream enlarges, copies and
 * releases its buffer, and how a move hands the buffer over. Written and FailureOf turn a stream's
 * bytes and a thrown EndOfData into plain values the assertions compare.
 */
#include "zazadurad/packet_stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "zazadurad/memory_mgr.h"

using zazadurad::EndOfData;
using zazadurad::PacketStream;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies up to `end`, not `pos`, so rewinding `pos` for a read-back does not shorten the bytes
// compared.
Bytes Written(const PacketStream& s) { return Bytes(s.data, s.data + s.end); }

// Runs `op` and returns the exception text, or "" when nothing was thrown.
template <class Op>
std::string FailureOf(Op op) {
  // Only EndOfData is caught; any other exception leaves the test as an error instead of passing
  // as "no failure".
  try {
    op();
  } catch (const EndOfData& e) {
    return e.what();
  }
  return "";
}

// The exact text EndOfData::what() is expected to carry; the tests compare this text and not only
// the exception type.
const std::string kEndOfData = "遇到文件尾。";

}  // namespace

// With swapBytes 1 the most significant byte comes first whatever the host; with 0 the bytes
// follow host order, so the expected bytes for 0 depend on endianness (0x1234 on a little-endian
// host is 34 12).
TEST(PacketStream, IntegersFollowTheByteOrderFlag) {
  const bool little = std::endian::native == std::endian::little;
  struct Case {
    std::uint32_t swap;
    Bytes u16;
    Bytes u32;
  };
  const Case cases[] = {
      {1, {0x12, 0x34}, {0x12, 0x34, 0x56, 0x78}},
      {0, little ? Bytes{0x34, 0x12} : Bytes{0x12, 0x34},
       little ? Bytes{0x78, 0x56, 0x34, 0x12} : Bytes{0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[16] = {};
    PacketStream s(buffer, sizeof buffer);
    s.swapBytes = c.swap;
    s.WriteU16(0x1234);
    EXPECT_EQ(Written(s), c.u16) << c.swap;
    // Resetting both `pos` and `end` reuses the buffer, so Written shows only the four bytes of
    // the u32.
    s.pos = s.end = 0;
    s.WriteU32(0x12345678);
    EXPECT_EQ(Written(s), c.u32) << c.swap;
    // The read-back uses the same flag as the write, so the round trip must hold for both
    // settings.
    s.pos = 0;
    EXPECT_EQ(s.ReadU32(), 0x12345678u);
  }
}

// 64-bit values ignore swapBytes: both flag values must give 01 02 … 08, and the read consumes
// exactly 8 bytes.
TEST(PacketStream, SixtyFourBitsAreMostSignificantFirstWhateverTheFlag) {
  for (std::uint32_t swap : {0u, 1u}) {
    std::uint8_t buffer[8] = {};
    PacketStream s(buffer, sizeof buffer);
    s.swapBytes = swap;
    s.WriteI64(0x0102030405060708ull);
    EXPECT_EQ(Written(s), (Bytes{1, 2, 3, 4, 5, 6, 7, 8})) << swap;
    s.pos = 0;
    EXPECT_EQ(s.ReadI64(), 0x0102030405060708ull);
    EXPECT_EQ(s.pos, 8u);
  }
}

// A string is a two-byte length followed by its bytes with no terminator: "abc" gives 00 03 61 62
// 63 and "" gives just 00 00.
TEST(PacketStream, StringsAreLengthPrefixedWithoutTerminator) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {{"abc", {0x00, 0x03, 0x61, 0x62, 0x63}}, {"", {0x00, 0x00}}};
  for (const Case& c : cases) {
    std::uint8_t buffer[16] = {};
    PacketStream s(buffer, sizeof buffer);
    s.WriteString(c.text);
    EXPECT_EQ(Written(s), c.bytes) << c.text;
    EXPECT_EQ(s.pos, c.bytes.size());
  }
}

// The limit caps how many source bytes are read, so a char array without a terminator can be
// written: 3 of its 4 bytes go out.
TEST(PacketStream, BoundedWriteStopsAtTheLimit) {
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  std::uint8_t buffer[16] = {};
  PacketStream s(buffer, sizeof buffer);
  s.WriteString(unterminated, 3);
  EXPECT_EQ(Written(s), (Bytes{0x00, 0x03, 'w', 'x', 'y'}));
}

// A 30-byte string into a 20-byte field keeps 19 characters plus a terminator. The '#' fill shows
// the terminator was really written. `pos` still passes all 2 + 30 bytes, so the 0x7F at offset 32
// decodes next.
TEST(PacketStream, LongStringIsCutToItsFieldAndSkipped) {
  Bytes frame = {0x00, 30};
  for (int i = 0; i < 30; ++i) frame.push_back(static_cast<std::uint8_t>('a' + i % 26));
  frame.push_back(0x7F);
  PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  char field[20];
  std::memset(field, '#', sizeof field);
  s.ReadString(field, sizeof field);
  EXPECT_EQ(std::string(field), std::string("abcdefghijklmnopqrs"));
  EXPECT_EQ(s.pos, 32u);
  EXPECT_EQ(s.ReadU8(), 0x7F);  // the field after it still decodes
}

// A zero length writes nothing into the field, not even a terminator at index 0, yet `pos` still
// moves past the two length bytes.
TEST(PacketStream, EmptyStringLeavesTheFieldUntouched) {
  Bytes frame = {0x00, 0x00};
  PacketStream s = PacketStream::Borrowing(frame.data(), 2);
  char field[4] = {'k', 'e', 'p', 't'};
  s.ReadString(field, sizeof field);
  EXPECT_EQ(std::string(field, 4), "kept");
  EXPECT_EQ(s.pos, 2u);
}

// A message's text field is written in full: the text cut to cap - 1 bytes,
// then zeros to the end, whatever it held.
TEST(PacketStream, TextFieldIsWrittenInFullAtEveryLengthAroundItsCapacity) {
  // Capacity of the text field; the lengths tried sit on both sides of kCap - 1, the most text the
  // field keeps.
  constexpr std::uint32_t kCap = 100;
  for (std::uint32_t length : {0u, 1u, 2u, kCap - 2, kCap - 1, kCap, kCap + 1, kCap + 40}) {
    SCOPED_TRACE(length);
    Bytes frame = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    // Bytes run from '0' through '0' + 74, never zero, so any zero found in the field can only
    // come from the padding.
    for (std::uint32_t i = 0; i < length; ++i) frame.push_back(static_cast<std::uint8_t>('0' + i % 75));
    frame.push_back(0x7F);
    // The expected kept length is min(length, kCap - 1). For example, a length of 100 keeps 99
    // bytes and byte 99 must be zero, and a length of 140 also keeps 99 while `pos` ends at 142.
    const std::uint32_t kept = length < kCap - 1 ? length : kCap - 1;
    PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
    // One byte more than the field, prefilled with '#', so a write past kCap shows up at
    // field[kCap].
    char field[kCap + 1];
    std::memset(field, '#', sizeof field);
    s.ReadTextField(field, kCap);
    EXPECT_EQ(std::memcmp(field, frame.data() + 2, kept), 0);
    for (std::uint32_t i = kept; i < kCap; ++i) ASSERT_EQ(field[i], '\0') << "byte " << i;
    EXPECT_EQ(field[kCap], '#') << "byte past the field touched";
    EXPECT_EQ(s.pos, 2 + length);
    EXPECT_EQ(s.ReadU8(), 0x7F);  // the field after it still decodes
  }
}

// A body shorter than its length throws after the length was consumed, so `pos` is 2 and the field
// keeps its '#' fill. With `end` at 1 even the length cannot be read, and `pos` stays at 0.
TEST(PacketStream, ShortTextFieldBodyFailsAndLeavesTheField) {
  Bytes frame = {0x00, 10, 'a', 'b', 'c', 'd'};
  PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  char field[20];
  std::memset(field, '#', sizeof field);
  EXPECT_EQ(FailureOf([&] { s.ReadTextField(field, sizeof field); }), kEndOfData);
  EXPECT_EQ(s.pos, 2u);
  for (char c : field) ASSERT_EQ(c, '#');
  s.pos = 0;
  s.end = 1;
  EXPECT_EQ(FailureOf([&] { s.ReadTextField(field, sizeof field); }), kEndOfData);
  EXPECT_EQ(s.pos, 0u);
}

// ---- failures --------------------------------------------------------------

TEST(PacketStream, ShortReadsRaiseEndOfDataAndKeepPos) {
  // Each case leaves one byte fewer after `pos` 2 than its read needs: 0 for a u8, 1 for a u16, 3
  // for a u32, 7 for an i64 and 1 for a two-byte string length.
  struct Case {
    const char* name;
    std::uint32_t left;
    void (*read)(PacketStream&);
  };
  const Case cases[] = {
      {"u8", 0, [](PacketStream& s) { s.ReadU8(); }},
      {"u16", 1, [](PacketStream& s) { s.ReadU16(); }},
      {"u32", 3, [](PacketStream& s) { s.ReadU32(); }},
      {"i64", 7, [](PacketStream& s) { s.ReadI64(); }},
      {"string length", 1, [](PacketStream& s) { char f[4]; s.ReadString(f, 4); }},
  };
  for (const Case& c : cases) {
    Bytes frame(2 + c.left, 0xEE);
    PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
    s.pos = 2;
    // The failure must leave `pos` at 2, where the read started.
    EXPECT_EQ(FailureOf([&] { c.read(s); }), kEndOfData) << c.name;
    EXPECT_EQ(s.pos, 2u) << c.name;
  }
}

// ReadString fails the same way: the length is consumed (`pos` 2), and the zeroed field shows no
// byte was copied to its start.
TEST(PacketStream, ShortStringBodyFailsAfterItsLength) {
  Bytes frame = {0x00, 10, 'a', 'b', 'c', 'd'};
  PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  char field[20] = {};
  EXPECT_EQ(FailureOf([&] { s.ReadString(field, sizeof field); }), kEndOfData);
  EXPECT_EQ(s.pos, 2u);
  EXPECT_EQ(field[0], '\0');
}

// `end` is raised past the two bytes the stream was given, but ReadU32 still fails, so reads are
// bounded by the buffer size and not only by `end`.
TEST(PacketStream, ReadsNeverPassCapacityEvenIfEndSaysSo) {
  Bytes frame = {1, 2};
  PacketStream s = PacketStream::Borrowing(frame.data(), 2);
  s.end = 100;
  EXPECT_EQ(FailureOf([&] { s.ReadU32(); }), kEndOfData);
}

// A fixed stream filled to exactly 2048 bytes refuses the next byte instead of growing, and both
// `pos` and `end` stay at 2048.
TEST(PacketStream, FixedBufferRefusesTheByteAfterItsEnd) {
  std::vector<std::uint8_t> buffer(2048);
  PacketStream s(buffer.data(), 2048);
  for (int i = 0; i < 2048; ++i) s.WriteU8(static_cast<std::uint8_t>(i));
  EXPECT_EQ(FailureOf([&] { s.WriteU8(0); }), kEndOfData);
  EXPECT_EQ(s.pos, 2048u);
  EXPECT_EQ(s.end, 2048u);
}

// After one byte, 5 remain. "abcd" needs 2 + 4 = 6 and an i64 needs 8, so both fail, and neither
// writes a partial prefix: `pos` and `end` stay 1 and buffer[1] is still zero.
TEST(PacketStream, WritesAreNeverPartial) {
  std::uint8_t buffer[6] = {};
  PacketStream s(buffer, sizeof buffer);
  s.WriteU8(9);
  EXPECT_EQ(FailureOf([&] { s.WriteString("abcd"); }), kEndOfData);  // needs 6, 5 left
  EXPECT_EQ(FailureOf([&] { s.WriteI64(1); }), kEndOfData);
  EXPECT_EQ(s.pos, 1u);
  EXPECT_EQ(s.end, 1u);
  EXPECT_EQ(buffer[1], 0);
}

// 65536 characters cannot be stated in a 16-bit length, so the write is refused although the
// stream could grow. 65535 fits and ends at 2 + 65535 = 65537.
TEST(PacketStream, TextBeyondSixteenBitLengthIsRefused) {
  const std::string huge(65536, 'x');
  PacketStream s = PacketStream::Growing(1024);
  EXPECT_EQ(FailureOf([&] { s.WriteString(huge.c_str()); }), kEndOfData);
  EXPECT_EQ(s.end, 0u);
  const std::string largest(65535, 'x');
  s.WriteString(largest.c_str());
  EXPECT_EQ(s.end, 65537u);
}

// A default stream has no buffer, and a growing stream with step 0 never gains room, so the first
// byte fails in both.
TEST(PacketStream, StreamWithoutBufferRefusesWrites) {
  PacketStream s;
  EXPECT_EQ(FailureOf([&] { s.WriteU8(1); }), kEndOfData);
  PacketStream zeroStep = PacketStream::Growing(0);
  EXPECT_EQ(FailureOf([&] { zeroStep.WriteU8(1); }), kEndOfData);
}

// ---- growth and ownership ----------------------------------------------------

TEST(PacketStream, GrowsInStepsAndKeepsItsBytes) {
  // The stream lives in an inner block, so it is destroyed before MemoryMgr is released at the
  // end.
  zazadurad::MemoryMgr::Instance().Init();
  {
    PacketStream s = PacketStream::Growing(64);
    // No buffer exists until the first write; that write grows capacity by one step, from 0 to 64.
    EXPECT_EQ(s.capacity, 0u);
    s.WriteU8(0xA0);
    EXPECT_EQ(s.capacity, 64u);
    for (int i = 1; i < 64; ++i) s.WriteU8(static_cast<std::uint8_t>(0xA0 + i % 16));
    EXPECT_EQ(s.capacity, 64u);
    // The 65th byte needs a second step (64 to 128) and the stream now owns its buffer. The loop
    // below checks the first 64 bytes were carried over.
    s.WriteU8(0xFF);
    EXPECT_EQ(s.capacity, 128u);
    EXPECT_EQ(s.ownsData, 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(s.data[i], 0xA0 + i % 16) << i;
    EXPECT_EQ(s.data[64], 0xFF);
    // Writing at `pos` 200 needs 201 bytes; 128 + 64 = 192 is still short, so capacity goes to 256
    // in a single write.
    s.pos = 200;  // two steps at once
    s.WriteU8(1);
    EXPECT_EQ(s.capacity, 256u);
    s.Release();
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.capacity, 0u);
  }
  zazadurad::MemoryMgr::Instance().Release();
}

// A growable stream on a caller's array moves to a new buffer when the fifth byte is written. It
// copies the four bytes already there and does not write into or free the array.
TEST(PacketStream, GrowingOutOfCallersBufferLeavesItAlone) {
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  PacketStream s(buffer, sizeof buffer);
  s.growable = 1;
  s.end = s.pos = 4;
  s.WriteU8(5);
  EXPECT_NE(s.data, buffer);
  EXPECT_EQ(Written(s), (Bytes{1, 2, 3, 4, 5}));
  // Destruction returns only the grown buffer (ASan would report freeing `buffer`).
}

// Neither Release on a stream over a caller's array nor ClearBorrowed on a borrowing stream may
// free that array. Both leave `data` null; ClearBorrowed also zeroes `end` and the borrowed flag.
TEST(PacketStream, CallersBufferIsNeverReturnedToThePool) {
  std::uint8_t buffer[8] = {};
  {
    PacketStream s(buffer, sizeof buffer);
    s.growable = 1;
    s.WriteU8(1);
    s.Release();
    EXPECT_EQ(s.data, nullptr);
  }
  {
    PacketStream s = PacketStream::Borrowing(buffer, sizeof buffer);
    s.ClearBorrowed();
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.end, 0u);
    EXPECT_EQ(s.borrowed, 0);
  }
}

// Rewriting at `pos` 2 moves `pos` to 4, but `end` keeps the highest point written, 10.
TEST(PacketStream, EndIsTheHighWaterMark) {
  std::uint8_t buffer[16] = {};
  PacketStream s(buffer, sizeof buffer);
  for (int i = 0; i < 10; ++i) s.WriteU8(static_cast<std::uint8_t>(i));
  s.pos = 2;
  s.WriteU16(0xBEEF);
  EXPECT_EQ(s.pos, 4u);
  EXPECT_EQ(s.end, 10u);
}

// After the move the source's `data` is null, so only `b` owns the buffer; `b` keeps `end` 4 and
// reads the value back once rewound.
TEST(PacketStream, MoveHandsOverTheBuffer) {
  PacketStream a = PacketStream::Growing(32);
  a.WriteU32(7);
  PacketStream b = std::move(a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.end, 4u);
  b.pos = 0;
  EXPECT_EQ(b.ReadU32(), 7u);
}

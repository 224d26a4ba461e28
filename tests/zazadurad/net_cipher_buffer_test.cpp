// The cipher schedule and the receive buffer's offsets, without any socket.
#include <gtest/gtest.h>

#include <cstring>

#include "support/log_capture.h"
#include "zazadurad/buffer.h"
#include "zazadurad/fsm.h"
#include "zazadurad/socket_ex.h"

using zazadurad::FSM;
using zazadurad::SocketBuffer;
using zazadurad::SocketEx;

namespace {

// One expected schedule: the seed pair it starts from and the key at each of the first six steps.
struct Schedule {
  const char* name;
  zazadurad::FsmSeed seed;
  std::uint32_t keys[6];
};

const Schedule kSchedules[] = {
    {"P", zazadurad::kSeedP, {0x5E3A9C17, 0x6EA49D34, 0x23C53EBD, 0x51A87768, 0x69C2A525, 0x0EA0135F}},
    {"Q", zazadurad::kSeedQ, {0x1F8C2D73, 0x45E2AFD5, 0x64EAD632, 0x0145B87A, 0x6270DC8F, 0x67D8BD70}},
};

}  // namespace

// Constructing from a seed copies the base, sets the multiplier to 11000 and counts the seed key
// as step 1; each Advance moves to the next key and raises the count by one.
TEST(Fsm, KeyScheduleOfBothSeedPairs) {
  for (const Schedule& s : kSchedules) {
    SCOPED_TRACE(s.name);
    FSM fsm(s.seed);
    EXPECT_EQ(fsm.base, s.seed.base);
    EXPECT_EQ(fsm.multiplier, 11000u);
    for (std::uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(fsm.key, s.keys[i]) << "step " << i;
      EXPECT_EQ(fsm.count, i + 1);
      fsm.Advance();
    }
  }
}

// The expected bytes show that each byte is XORed with 0x17, the low byte of the P schedule's
// first key, and that applying the same XOR again restores the plaintext.
TEST(Fsm, ScrambleIsItsOwnInverseAndUsesOneKeyBytePerFrame) {
  FSM fsm(zazadurad::kSeedP);
  const std::uint8_t plain[] = {0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00};
  std::uint8_t frame[sizeof plain];
  std::memcpy(frame, plain, sizeof plain);
  fsm.Scramble(frame, sizeof frame);
  for (std::size_t i = 0; i < sizeof plain; ++i) EXPECT_EQ(frame[i], plain[i] ^ 0x17);
  std::uint8_t copy[sizeof plain];
  // This form writes into a separate buffer; scrambling the scrambled frame gives back the plain
  // bytes.
  fsm.Scramble(frame, copy, sizeof frame);
  EXPECT_EQ(0, std::memcmp(copy, plain, sizeof plain));
  EXPECT_EQ(fsm.count, 1u) << "scrambling alone never steps the schedule";
}

// Scramble works in 64-byte blocks, then 8-byte words, then single bytes:
// every length around those steps, at every offset from an aligned address,
// in place and into another buffer, must XOR each byte and touch nothing else.
TEST(Fsm, ScrambleMatchesByteByByteAtEveryLengthAndOffset) {
  FSM fsm(zazadurad::kSeedQ);
  // One Advance moves off the seed key, and the expected byte is read through KeyByte at that step
  // rather than fixed.
  fsm.Advance();
  const std::uint8_t k = fsm.KeyByte();
  // The 64-byte alignment makes offset 0 to 15 the exact misalignment of the input.
  alignas(64) std::uint8_t source[256 + 16];
  for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // Lengths up to 200 cross the word and block steps several times; for example, 71 is one
    // block, no word and 7 single bytes.
    for (std::size_t n = 0; n <= 200; ++n) {
      alignas(64) std::uint8_t out[256 + 32];
      // The 0xEE fill marks bytes that must stay unwritten.
      std::memset(out, 0xEE, sizeof out);
      // The output starts one byte further than the input, so input and output alignments differ.
      fsm.Scramble(source + offset, out + 1 + offset, n);
      alignas(64) std::uint8_t inPlace[256 + 16];
      std::memcpy(inPlace, source, sizeof inPlace);
      fsm.Scramble(inPlace + offset, n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[1 + offset + i], source[offset + i] ^ k) << "copy, offset " << offset << " length " << n;
        ASSERT_EQ(inPlace[offset + i], source[offset + i] ^ k) << "in place, offset " << offset << " length " << n;
      }
      EXPECT_EQ(out[offset], 0xEE) << "byte before the output touched";
      EXPECT_EQ(out[1 + offset + n], 0xEE) << "byte after the output touched, length " << n;
      if (offset + n < sizeof inPlace) EXPECT_EQ(inPlace[offset + n], source[offset + n]);
    }
  }
}

// From two vectors up the stores start at the first aligned address of the
// output: every distance of the output from such an address, with lengths
// through the four-vector steps, in place and into another buffer. The
// receive path also runs it from the scrambled frame into a message field.
TEST(Fsm, XorBytesMatchesByteByByteAtEveryOutputAlignment) {
  constexpr std::uint8_t k = 0x5C;
  alignas(64) std::uint8_t source[600];
  for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // Shifts 0 to 63 put the output at every distance from a 64-byte boundary, while the input stays
  // at source + 3.
  for (std::size_t shift = 0; shift < 64; ++shift) {
    // Lengths sit just below, on and just above multiples of 64 up to 512, so each vector step and
    // its tail are run.
    for (std::size_t n : {0u, 1u, 15u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 191u, 255u, 256u, 257u, 320u, 383u,
                          384u, 450u, 511u, 512u, 513u}) {
      alignas(64) std::uint8_t out[600 + 64 + 2];
      std::memset(out, 0xEE, sizeof out);
      zazadurad::XorBytes(source + 3, out + 1 + shift, n, k);
      alignas(64) std::uint8_t inPlace[600 + 64];
      // 540 bytes cover the longest length, 513, plus the byte after it that is checked below.
      std::memcpy(inPlace + shift, source, 540);
      zazadurad::XorBytes(inPlace + shift, inPlace + shift, n, k);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[1 + shift + i], source[3 + i] ^ k) << "copy, shift " << shift << " length " << n;
        ASSERT_EQ(inPlace[shift + i], source[i] ^ k) << "in place, shift " << shift << " length " << n;
      }
      EXPECT_EQ(out[shift], 0xEE) << "byte before the output touched";
      EXPECT_EQ(out[1 + shift + n], 0xEE) << "byte after the output touched, length " << n;
      EXPECT_EQ(inPlace[shift + n], source[n]) << "byte after the in-place range touched, length " << n;
    }
  }
  // The header's own inline path gives the same bytes.
  FSM fsm(zazadurad::kSeedQ);
  std::uint8_t header[8], expected[8];
  // Scramble8 handles an 8-byte frame header and must give the same bytes as Scramble over 8 bytes
  // with the same key.
  fsm.Scramble8(source + 5, header);
  fsm.Scramble(source + 5, expected, 8);
  EXPECT_EQ(std::memcmp(header, expected, 8), 0);
}

TEST(Fsm, ReseedRestartsTheSchedule) {
  FSM fsm(zazadurad::kSeedQ);
  fsm.Advance();
  // The odd multiplier shows that Seed restores 11000 along with the key and the count.
  fsm.multiplier = 7;
  fsm.Seed(zazadurad::kSeedP);
  EXPECT_EQ(fsm.key, zazadurad::kSeedP.key);
  EXPECT_EQ(fsm.multiplier, 11000u);
  EXPECT_EQ(fsm.count, 1u);
}

// A default SocketEx sends with pair Q and receives with pair P, both at step 1, has no descriptor
// and a null bev, and gets 2048-byte buffers.
TEST(SocketExTest, FreshConnectionIsSeededLikeAnAcceptingPeer) {
  SocketEx s;
  EXPECT_EQ(s.sendCipher.key, zazadurad::kSeedQ.key);
  EXPECT_EQ(s.recvCipher.key, zazadurad::kSeedP.key);
  EXPECT_EQ(s.sendCipher.count, 1u);
  EXPECT_EQ(s.recvCipher.count, 1u);
  EXPECT_EQ(s.connType, SocketEx::kNotConnected);
  EXPECT_EQ(s.fd, SocketEx::kNoSocket);
  EXPECT_EQ(s.bev, nullptr);
  EXPECT_EQ(s.connected.load(), 0);
  EXPECT_EQ(s.recvBuffer.bufSize, 2048u);
  EXPECT_EQ(s.sendBuffer.bufSize, 2048u);
}

TEST(SocketExTest, LongHostTextIsCutToFitItsField) {
  SocketEx s;
  s.SetPeerHost("255.255.255.255.and-much-more");
  // The expected text shows that 15 characters are kept, which is the length of the longest dotted
  // IPv4 address.
  EXPECT_STREQ(s.peerHost, "255.255.255.255");
  s.SetPeerHost("127.0.0.1");
  EXPECT_STREQ(s.peerHost, "127.0.0.1");
}

// ---- offsets: error paths ----

namespace {

constexpr const char* kAtEnd = "数据缓冲区已经到达末尾，无法继续偏移！";
constexpr const char* kTooLittle = "数据缓冲区剩余大小不足，无法继续偏移！";
constexpr const char* kNothing = "数据缓冲区没有可读数据，无法继续偏移！";

struct OffsetCase {
  const char* name;
  bool write;  // OffsetWrite, else OffsetRead
  std::uint32_t readPos, writePos, n;
  const char* error;  // null: moves by n
};

// Each case sets both positions in a 2048-byte buffer; a write may reach exactly 2048 (100 + 1948)
// but not 2049. A read may reach writePos (3 + 7) but not beyond it. A zero move always succeeds.
// A 0xFFFFFFFF move, which would wrap a 32-bit sum back below the start, must still be rejected.
const OffsetCase kOffsetCases[] = {
    {"write zero", true, 0, 0, 0, nullptr},
    {"write fits", true, 0, 100, 1948, nullptr},
    {"write one too many", true, 0, 100, 1949, kTooLittle},
    {"write at end", true, 0, 2048, 1, kAtEnd},
    {"write near 2^32", true, 0, 10, 0xFFFFFFFFu, kTooLittle},
    {"read zero", false, 5, 5, 0, nullptr},
    {"read all", false, 3, 10, 7, nullptr},
    {"read at end", false, 2048, 2048, 1, kAtEnd},
    {"read empty", false, 4, 4, 1, kNothing},
    {"read past write", false, 3, 10, 8, kTooLittle},
    {"read near 2^32", false, 3, 10, 0xFFFFFFFFu, kTooLittle},
};

}  // namespace

TEST(SocketBufferTest, OffsetsCheckTheirBounds) {
  testsupport::LogCapture* log = testsupport::LogCapture::Install();
  for (const OffsetCase& c : kOffsetCases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so that line counts do not carry over between cases.
    log->Clear();
    SocketBuffer b;
    b.readPos = c.readPos;
    b.writePos = c.writePos;
    const bool moved = c.write ? b.OffsetWrite(c.n) : b.OffsetRead(c.n);
    // Selects whichever position this case tried to move.
    const std::uint32_t& pos = c.write ? b.writePos : b.readPos;
    const std::uint32_t before = c.write ? c.writePos : c.readPos;
    if (c.error == nullptr) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(pos, before + c.n);
      EXPECT_TRUE(log->Lines().empty());
    } else {
      EXPECT_FALSE(moved);
      EXPECT_EQ(pos, before);
      ASSERT_EQ(log->Lines().size(), 1u);
      EXPECT_EQ(log->Count('E', c.error), 1);
    }
  }
}

// Compact copies the unread bytes to the front and lowers both positions by readPos: 6..10 becomes
// 0..4, so data[0] is 6 and data[3] is 9.
TEST(SocketBufferTest, CompactMovesTheUnconsumedTailToTheFront) {
  SocketBuffer b;
  for (std::uint32_t i = 0; i < 10; ++i) b.data[i] = static_cast<std::uint8_t>(i);
  b.writePos = 10;
  b.readPos = 6;
  b.Compact();
  EXPECT_EQ(b.readPos, 0u);
  EXPECT_EQ(b.writePos, 4u);
  EXPECT_EQ(b.data[0], 6);
  EXPECT_EQ(b.data[3], 9);

  // With everything read, Compact leaves an empty buffer at position 0.
  b.readPos = 4;
  b.Compact();
  EXPECT_EQ(b.writePos, 0u);
  EXPECT_EQ(b.readPos, 0u);
}

// The shared test helpers checked against facts written out by hand, since
// every test that uses them trusts them.
#include <gtest/gtest.h>

#include "support/test_logic.h"
#include "support/wire_frames.h"

namespace {

using testsupport::Bytes;
using testsupport::Scrambler;

TEST(Scrambler, FollowsTheClientToServerSchedule) {
  Scrambler cipher = Scrambler::P();
  Bytes keys;
  for (int i = 0; i < 6; ++i, cipher.Step()) keys.push_back(cipher.KeyByte());
  EXPECT_EQ(keys, (Bytes{0x17, 0x34, 0xBD, 0x68, 0x25, 0x5F}));
}

TEST(Scrambler, SealingTwiceWithTheSameScheduleGivesTheFrameBack) {
  const Bytes frame = testsupport::Frame(0x2019);
  Scrambler a = Scrambler::Q(), b = Scrambler::Q();
  const Bytes sealed = a.Seal(frame);
  EXPECT_NE(sealed, frame);
  EXPECT_EQ(b.Seal(sealed), frame);
  EXPECT_EQ(a.KeyByte(), b.KeyByte());  // both stepped once
}

TEST(WireFrames, EncodeMatchesTheFrameWrittenByHand) {
  testsupport::ValueMessage message(0x01020304);
  EXPECT_EQ(testsupport::Encode(message), testsupport::ValueFrame(0x01020304));
  EXPECT_EQ(testsupport::ValueFrame(0x01020304),
            (Bytes{0x78, 0x10, 0x00, 0x0C, 0x7A, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}));
}

}  // namespace

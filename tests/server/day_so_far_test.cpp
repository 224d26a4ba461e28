/*
 * Tests DaySoFar, which exposes a market::Day only up to a published slot, as records with wire
 * series codes and slot times plus the comments of the slots reached. The fixture fills slot 0
 * fully and slot 1 with one series reset. The record counts therefore show that empty values are
 * skipped. SetPublishedThrough moves the cutoff, clamped between -1 and kSlotCount - 1.
 */
#include "server/day_so_far.h"

#include <gtest/gtest.h>

#include <map>

namespace server {
namespace {

// Slot 0 holds all eight series (value = 10 * column + 1), slot 1 lacks the
// futures strength; comments arrive with slots 0 and 5.
class DaySoFarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < market::kSeriesCount; ++i) day_.slots[0].values[i] = 10.0 * i + 1;
    for (int i = 0; i < market::kSeriesCount; ++i) day_.slots[1].values[i] = -1.0 * i;
    day_.slots[1].Value(market::Series::kFuturesStrength).reset();
    day_.comments = {{0, "09:30\n开盘"}, {5, "09:35\n震荡"}};
  }
  market::Day day_;
  // Declared after day_, so day_ is already constructed when feed_ is initialised from it.
  DaySoFar feed_{day_};
};

TEST_F(DaySoFarTest, NothingBeforeTheFirstSlot) {
  EXPECT_EQ(feed_.PublishedThrough(), -1);
  EXPECT_TRUE(feed_.RecordsSoFar().empty());
  EXPECT_TRUE(feed_.CommentsSoFar().empty());
}

TEST_F(DaySoFarTest, RecordsCarryWireCodesAndSlotTimes) {
  feed_.SetPublishedThrough(1);
  std::vector<DayRecord> records = feed_.RecordsSoFar();
  // 8 records from slot 0 plus 7 from slot 1, whose futures strength was reset, so an empty value
  // yields no record.
  ASSERT_EQ(records.size(), 15u);
  std::map<SeriesCode, double> slot0;
  for (const DayRecord& r : records) {
    if (r.index != 0) continue;
    EXPECT_EQ(r.hour, 9);
    EXPECT_EQ(r.minute, 30);
    slot0[r.series] = r.value;
  }
  ASSERT_EQ(slot0.size(), 8u);
  // The day file's column order differs from the wire codes.
  struct Case {
    market::Series series;
    SeriesCode code;
  } cases[] = {{market::Series::kFutures, SeriesCode::kFuturesPrice},
               {market::Series::kFuturesStrength, SeriesCode::kFuturesStrength},
               {market::Series::kIndicator1, SeriesCode::kIndicator1},
               {market::Series::kIndicator2Strength, SeriesCode::kIndicator2Strength},
               {market::Series::kIndicator3, SeriesCode::kIndicator3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(slot0[c.code], *day_.slots[0].Value(c.series));
  }
  EXPECT_EQ(records.back().index, 1);
  // Slot 0 is 09:30 and slot 1 is 09:31, one minute per slot.
  EXPECT_EQ(records.back().minute, 31);
  // Only slot 0's comment; the one keyed to slot 5 lies past the cutoff of 1.
  EXPECT_EQ(feed_.CommentsSoFar(), std::vector<std::string>{"09:30\n开盘"});
}

TEST_F(DaySoFarTest, PositionIsClampedToTheDay) {
  feed_.SetPublishedThrough(1000);
  EXPECT_EQ(feed_.PublishedThrough(), market::kSlotCount - 1);
  // Still 15, because SetUp filled only slots 0 and 1.
  EXPECT_EQ(feed_.RecordsSoFar().size(), 15u);  // later slots hold no values
  EXPECT_EQ(feed_.CommentsSoFar().size(), 2u);
  EXPECT_EQ(feed_.CommentsOf(5), std::vector<std::string>{"09:35\n震荡"});
  // Indexes past either end give empty results rather than failing.
  EXPECT_TRUE(feed_.RecordsOf(market::kSlotCount).empty());
  EXPECT_TRUE(feed_.RecordsOf(-1).empty());
  feed_.SetPublishedThrough(-7);
  EXPECT_EQ(feed_.PublishedThrough(), -1);
}

}  // namespace
}  // namespace server

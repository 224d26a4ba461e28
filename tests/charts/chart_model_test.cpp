/*
 * Checks the chart data model without drawing. A ChartPanel holds a main and a strength series of
 * SLOT_COUNT slots, indices 0 to 240. StoreMain and StoreStrength write one slot by its index, and
 * the min and max scale is recomputed over the leading run of filled main slots only.
 * SlotFromRecord turns a wire record into a slot, and two routing tables map a series code to a
 * panel and to its main or strength series. FuturesChart and IndicatorChart use these tables in
 * Store, which returns whether the record was taken; ClearDay empties the series but keeps the
 * scales.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "charts/chart_panel.h"
#include "charts/chart_record.h"
#include "charts/futures_chart.h"
#include "charts/indicator_chart.h"
#include "charts/series_code.h"

namespace {

using charts::ChartPanel;
using charts::ChartSlot;

// Builds a filled slot. The time defaults to 09:30 and matters only where a test checks it or
// passes EMPTY_HOUR to empty the slot.
ChartSlot Slot(int index, double value, int hour = 9, int minute = 30) {
  ChartSlot slot;
  slot.index = index;
  slot.hour = hour;
  slot.minute = minute;
  slot.value = value;
  return slot;
}

// Every record is stamped 10:15, so a test can see the time copied into the routed slot.
protocol::ResUpdateRecord Record(std::uint8_t code, std::uint16_t index, double value) {
  protocol::ResUpdateRecord record;
  record.series = code;
  record.index = index;
  record.hour = 10;
  record.minute = 15;
  record.value = value;
  return record;
}

// An empty slot is one whose hour is EMPTY_HOUR; even when empty, each slot keeps its own index. A
// new panel's scale is 0 to 0, and LastFilledIndex gives -1 when there is no leading run.
TEST(ChartPanel, NewPanelHasNoScaleAndEmptySlots) {
  const ChartPanel panel;
  EXPECT_EQ(panel.minValue, 0.0);
  EXPECT_EQ(panel.maxValue, 0.0);
  EXPECT_TRUE(panel.showMain);
  EXPECT_TRUE(panel.showStrength);
  for (int i = 0; i < charts::SLOT_COUNT; ++i) {
    EXPECT_EQ(panel.main[i].index, i);
    EXPECT_EQ(panel.main[i].hour, charts::EMPTY_HOUR);
    EXPECT_EQ(panel.main[i].value, 0.0);
    EXPECT_EQ(panel.main[i].mark, charts::MarkNone);
    EXPECT_EQ(panel.strength[i].index, i);
    EXPECT_FALSE(panel.strength[i].IsFilled());
  }
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), -1);
}

TEST(ChartPanel, FirstStoreSpansTheScaleOverItsValue) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 3712.4));
  EXPECT_EQ(panel.minValue, 3712.4);
  EXPECT_EQ(panel.maxValue, 3712.4);
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), 0);
}

// A slot behind empty slots is stored, but the scale and LastFilledIndex only see the run that
// starts at slot 0. While that run is empty, the scale is the 0 to 5 default.
TEST(ChartPanel, StoreBehindAGapIsKeptButLeavesTheDefaultScale) {
  ChartPanel panel;
  panel.StoreMain(Slot(5, 3700.0));
  EXPECT_EQ(panel.minValue, 0.0);
  EXPECT_EQ(panel.maxValue, 5.0);
  EXPECT_TRUE(panel.main[5].IsFilled());
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), -1);
}

// Strength values never widen the scale, however large they are.
TEST(ChartPanel, ScaleCoversTheLeadingRunOfMainOnly) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 10.0));
  panel.StoreMain(Slot(1, 12.5));
  panel.StoreMain(Slot(2, 11.0));
  panel.StoreMain(Slot(4, 99.0));  // behind the gap at 3
  EXPECT_EQ(panel.minValue, 10.0);
  EXPECT_EQ(panel.maxValue, 12.5);
  panel.StoreStrength(Slot(1, 100.0));
  EXPECT_EQ(panel.minValue, 10.0);
  EXPECT_EQ(panel.maxValue, 12.5);
  EXPECT_EQ(panel.strength[1].value, 100.0);
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), 2);
}

// Clear leaves minValue and maxValue in place for the labels. The first store afterwards restarts
// the scale from its own value instead of merging with 10 to 12.5.
TEST(ChartPanel, ClearEmptiesTheSeriesButKeepsTheScaleUntilTheNextValue) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 10.0));
  panel.StoreMain(Slot(1, 12.5));
  panel.StoreStrength(Slot(0, 1.0));
  panel.Clear();
  EXPECT_EQ(panel.minValue, 10.0);
  EXPECT_EQ(panel.maxValue, 12.5);
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), -1);
  EXPECT_FALSE(panel.strength[0].IsFilled());
  EXPECT_EQ(panel.main[7].index, 7);
  panel.StoreMain(Slot(0, 20.0));
  EXPECT_EQ(panel.minValue, 20.0);
  EXPECT_EQ(panel.maxValue, 20.0);
}

// A repeated index replaces the whole slot, so a mark from an earlier analysis is dropped together
// with the old value.
TEST(ChartPanel, ASecondRecordReplacesTheSlotAndItsMark) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 10.0));
  panel.main[0].mark = charts::MarkPeak;
  panel.StoreMain(Slot(0, 11.0, 9, 31));
  EXPECT_EQ(panel.main[0].value, 11.0);
  EXPECT_EQ(panel.main[0].minute, 31);
  EXPECT_EQ(panel.main[0].mark, charts::MarkNone);
}

// Emptying slot 1 shortens the run to slot 0, and maxValue falls from 11 to 10. The scale is
// recomputed, not only widened.
TEST(ChartPanel, RecordWithEmptyHourEmptiesItsSlot) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 10.0));
  panel.StoreMain(Slot(1, 11.0));
  panel.StoreMain(Slot(1, 0.0, charts::EMPTY_HOUR, 0));
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), 0);
  EXPECT_EQ(panel.maxValue, 10.0);
}

// Indices below 0 or beyond 240, up to the largest 16-bit index, are ignored by both series and
// leave the scale alone.
TEST(ChartPanel, IndexOutsideTheSeriesChangesNothing) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 10.0));
  for (int index : {-1, 241, 65535}) {
    panel.StoreMain(Slot(index, 50.0));
    panel.StoreStrength(Slot(index, 50.0));
  }
  EXPECT_EQ(panel.maxValue, 10.0);
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), 0);
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.strength), -1);
}

TEST(ChartPanel, LastFilledIndexOfAFullSeriesIs240) {
  ChartPanel panel;
  for (int i = 0; i < charts::SLOT_COUNT; ++i) panel.StoreMain(Slot(i, i));
  EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), 240);
  EXPECT_EQ(panel.minValue, 0.0);
  EXPECT_EQ(panel.maxValue, 240.0);
}

// The scale as a walk over the leading run from slot 0 gives it: the running
// maximum and minimum from the 32-bit limits, the first of equal values
// staying; 0 to 5 while slot 0 is empty.
std::pair<double, double> WalkedScale(const charts::Series& main) {
  // The start values are the 32-bit integer limits as doubles. The strict comparisons keep the
  // first of equal values, and NaN fails both of them. A run of NaN alone therefore leaves low at
  // 2147483648 and high at -2147483648, with low above high.
  double low = 2147483648.0;
  double high = -2147483648.0;
  int i = 0;
  for (; i < charts::SLOT_COUNT && main[i].IsFilled(); ++i) {
    if (main[i].value > high) high = main[i].value;
    if (main[i].value < low) low = main[i].value;
  }
  // With no leading run, this gives the same 0 to 5 default that StoreMain leaves.
  if (i == 0) return {0.0, 5.0};
  return {low, high};
}

// Compares bit patterns, so 0.0 and -0.0 differ and NaN equals itself; == would get both cases the
// other way round.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ChartPanel, ScaleIsTheWalkOverTheLeadingRunAfterEveryWrite) {
  // Mostly the first slots, so that writes land inside the run, at its end and
  // behind gaps; values with ties, both zeros, NaN, infinities and the start
  // values themselves, or (every other seed) zeros and NaN only, where every
  // extreme is a tie and only its sign tells; now and then an emptied slot or
  // a new day.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> mixed = {0.0,  -0.0,  1.0,          -1.0,          2.0, 3500.5, std::nan(""), inf,
                                     -inf, 1e300, 2147483648.0, -2147483648.0, 5e9, -5e9};
  const std::vector<double> zeros = {0.0, -0.0, std::nan("")};
  // Forty fixed seeds make every failure replayable, and the seed and step in the message identify
  // it.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const std::vector<double>& values = seed % 2 == 0 ? zeros : mixed;
    ChartPanel panel;
    for (int step = 0; step < 400; ++step) {
      // r picks the action: 0 (one in a hundred) clears the panel, 1 to 7 empty the chosen slot,
      // and the rest store a value. Below 95 the index lands in slots 0 to 11; otherwise it lands
      // anywhere from 0 to 240.
      const int r = static_cast<int>(rng() % 100);
      if (r == 0) {
        panel.Clear();
        continue;
      }
      const int index = r < 95 ? static_cast<int>(rng() % 12) : static_cast<int>(rng() % charts::SLOT_COUNT);
      const double value = values[rng() % values.size()];
      panel.StoreMain(r < 8 ? Slot(index, 0.0, charts::EMPTY_HOUR, 0) : Slot(index, value));
      // After every single write, the stored scale must equal a fresh walk over the run, bit for
      // bit.
      const auto [low, high] = WalkedScale(panel.main);
      ASSERT_TRUE(SameBits(panel.minValue, low)) << seed << " " << step << ": " << panel.minValue << " " << low;
      ASSERT_TRUE(SameBits(panel.maxValue, high)) << seed << " " << step << ": " << panel.maxValue << " " << high;
    }
  }
}

// Walking 1.0, -0.0, 0.0 gives a minimum of -0.0 from slot 1. Writing 0.0 to slot 1 makes +0.0 the
// first zero, and a later -0.0 in slot 2 ties without replacing it. Once slot 1 holds 0.5, slot
// 2's -0.0 becomes the minimum.
TEST(ChartPanel, OfEqualExtremesTheFirstSlotsSignStays) {
  ChartPanel panel;
  panel.StoreMain(Slot(0, 1.0));
  panel.StoreMain(Slot(1, -0.0));
  panel.StoreMain(Slot(2, 0.0));
  EXPECT_TRUE(std::signbit(panel.minValue));
  panel.StoreMain(Slot(1, 0.0));  // the other zero is the first now
  EXPECT_FALSE(std::signbit(panel.minValue));
  panel.StoreMain(Slot(2, -0.0));
  EXPECT_FALSE(std::signbit(panel.minValue));
  panel.StoreMain(Slot(1, 0.5));  // slot 2's zero is left
  EXPECT_TRUE(std::signbit(panel.minValue));
}

// The brush of each series takes the same ARGB value as its pen's colour.
TEST(ChartPanel, SetColorsMakesPensOfWidthOneAndBrushes) {
  ChartPanel panel;
  panel.SetColors(0xFF3E48CD, 0xFFFFFFFF);
  EXPECT_EQ(panel.mainPen, (ui::Pen{0xFF3E48CD, 1.0f}));
  EXPECT_EQ(panel.strengthPen, (ui::Pen{0xFFFFFFFF, 1.0f}));
  EXPECT_EQ(panel.mainBrush, 0xFF3E48CDu);
  EXPECT_EQ(panel.strengthBrush, 0xFFFFFFFFu);
}

// No range check happens here: index 65535 and hour 200 pass straight through. Out-of-range
// indices are dropped later, by Store and StoreMain.
TEST(SlotFromRecord, CopiesTheFieldsZeroExtendedWithoutMark) {
  protocol::ResUpdateRecord record;
  record.series = 3;
  record.index = 65535;
  record.hour = 200;
  record.minute = 255;
  record.value = -0.5;
  const ChartSlot slot = charts::SlotFromRecord(record);
  EXPECT_EQ(slot.index, 65535);
  EXPECT_EQ(slot.hour, 200);
  EXPECT_EQ(slot.minute, 255);
  EXPECT_EQ(slot.value, -0.5);
  EXPECT_EQ(slot.mark, charts::MarkNone);
  EXPECT_EQ(slot.reserved, 0);
}

// Code 0 is the futures on panel 0 and code 7 its strength. Codes 2k-1 and 2k fill the main and
// strength series of panel k, for k from 1 to 3. Codes from 8 up have no route.
TEST(SeriesRouting, FuturesViewTable) {
  using charts::SeriesRoute;
  struct Case {
    std::uint8_t code;
    SeriesRoute route;
  };
  const Case cases[] = {
      {0, {0, false}}, {1, {1, false}}, {2, {1, true}}, {3, {2, false}},
      {4, {2, true}},  {5, {3, false}}, {6, {3, true}}, {7, {0, true}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(charts::FuturesViewRoute(c.code).has_value()) << int(c.code);
    EXPECT_EQ(*charts::FuturesViewRoute(c.code), c.route) << int(c.code);
  }
  for (std::uint8_t code : {8, 9, 255}) EXPECT_FALSE(charts::FuturesViewRoute(code).has_value()) << int(code);
}

// For view n, all 256 codes are checked. Codes 0 and 7 go to panel 0 as in the futures view, 2n-1
// and 2n go to panel 1, and every other code has no route; view 2 therefore takes codes 3 and 4.
TEST(SeriesRouting, IndicatorViewTable) {
  using charts::SeriesRoute;
  for (int n = 1; n <= 3; ++n) {
    for (int code = 0; code < 256; ++code) {
      const auto route = charts::IndicatorViewRoute(static_cast<std::uint8_t>(code), n);
      if (code == 0) {
        EXPECT_EQ(route, (SeriesRoute{0, false}));
      } else if (code == 7) {
        EXPECT_EQ(route, (SeriesRoute{0, true}));
      } else if (code == 2 * n - 1) {
        EXPECT_EQ(route, (SeriesRoute{1, false})) << n;
      } else if (code == 2 * n) {
        EXPECT_EQ(route, (SeriesRoute{1, true})) << n;
      } else {
        EXPECT_FALSE(route.has_value()) << n << " " << code;
      }
    }
  }
}

// Store returns false for codes this view does not route, and every panel stays empty. The main
// pen of panel 1 has the colour of futures panel 2, the panel the same codes reach in the futures
// view.
TEST(IndicatorChart, ViewNumberedTwoKeepsOnlyFuturesAndIndicatorTwo) {
  charts::IndicatorChart chart(2);
  for (std::uint8_t code : {1, 2, 5, 6, 8}) EXPECT_FALSE(chart.Store(Record(code, 0, 500.0))) << int(code);
  for (const ChartPanel& panel : chart.panels) {
    EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), -1);
    EXPECT_EQ(ChartPanel::LastFilledIndex(panel.strength), -1);
  }
  EXPECT_TRUE(chart.Store(Record(0, 0, 3700.0)));
  EXPECT_TRUE(chart.Store(Record(7, 0, 55.0)));
  EXPECT_TRUE(chart.Store(Record(3, 0, 800.0)));
  EXPECT_TRUE(chart.Store(Record(4, 0, 801.0)));
  EXPECT_EQ(chart.panels[0].main[0].value, 3700.0);
  EXPECT_EQ(chart.panels[0].strength[0].value, 55.0);
  EXPECT_EQ(chart.panels[1].main[0].value, 800.0);
  EXPECT_EQ(chart.panels[1].strength[0].value, 801.0);
  EXPECT_EQ(chart.panels[1].main[0].hour, 10);
  EXPECT_EQ(chart.panels[1].main[0].minute, 15);
  EXPECT_EQ(chart.panels[1].mainPen.color, 0xFF3E48CDu);
}

// Each record's value is 100 plus its code, so panel k's main holds 100 + 2k - 1 and its strength
// holds 100 + 2k. An index of 241 is refused just like an unrouted code.
TEST(FuturesChart, RoutesEveryCodeToItsPanelAndIgnoresTheRest) {
  charts::FuturesChart chart;
  for (std::uint8_t code = 0; code < 8; ++code) EXPECT_TRUE(chart.Store(Record(code, 3, 100.0 + code)));
  EXPECT_FALSE(chart.Store(Record(8, 3, 1.0)));
  EXPECT_FALSE(chart.Store(Record(0, 241, 1.0)));
  EXPECT_EQ(chart.panels[0].main[3].value, 100.0);
  EXPECT_EQ(chart.panels[0].strength[3].value, 107.0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(chart.panels[k].main[3].value, 100.0 + 2 * k - 1);
    EXPECT_EQ(chart.panels[k].strength[3].value, 100.0 + 2 * k);
  }
}

// Panel 0 of the futures chart hides its strength series; the other three show theirs.
TEST(FuturesChart, ColoursFlagsAndLayout) {
  charts::FuturesChart chart;
  const ui::Argb mainColors[] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF3E48CD, 0xFFFF00FF};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(chart.panels[k].mainPen.color, mainColors[k]);
    EXPECT_EQ(chart.panels[k].strengthBrush, 0xFFFFFFFFu);
    EXPECT_TRUE(chart.panels[k].showMain);
    EXPECT_EQ(chart.panels[k].showStrength, k != 0);
  }
  chart.Layout(1000, 620);  // panel height (620 - 20) / 4 = 150
  EXPECT_EQ(chart.panels[0].rect, (charts::PanelRect{0, 0, 820, 150}));
  // Panels are stacked one pixel more than their height apart, so panel 3 starts at 3 * 151 = 453.
  EXPECT_EQ(chart.panels[3].rect, (charts::PanelRect{0, 453, 820, 150}));

  charts::IndicatorChart indicator(3);
  indicator.Layout(900, 621);  // (621 - 20) / 2 = 300
  EXPECT_EQ(indicator.panels[0].rect, (charts::PanelRect{0, 0, 898, 300}));
  EXPECT_EQ(indicator.panels[1].rect, (charts::PanelRect{0, 301, 898, 300}));
  // Indicator 3's main colour matches futures panel 3 in mainColors.
  EXPECT_EQ(indicator.panels[1].mainBrush, 0xFFFF00FFu);
  EXPECT_FALSE(indicator.panels[0].showStrength);
}

// ClearDay empties the main and strength series of every panel, but the scales stay, as with
// ChartPanel::Clear.
TEST(FuturesChart, NewDayEmptiesAllPanelsAndKeepsScales) {
  charts::FuturesChart chart;
  for (std::uint8_t code = 0; code < 8; ++code) chart.Store(Record(code, 0, 10.0));
  chart.ClearDay();
  for (const ChartPanel& panel : chart.panels) {
    EXPECT_EQ(ChartPanel::LastFilledIndex(panel.main), -1);
    EXPECT_EQ(ChartPanel::LastFilledIndex(panel.strength), -1);
  }
  EXPECT_EQ(chart.panels[1].maxValue, 10.0);
}

}  // namespace

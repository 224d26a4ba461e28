// The analysis on its own: what it finds from the series alone, and that the
// charts' headless analysis leaves exactly the marks their drawing leaves.
#include "charts/chart_analysis.h"

#include <gtest/gtest.h>

#include <vector>

#include "charts/futures_chart.h"
#include "charts/indicator_chart.h"
#include "market/day_generator.h"
#include "protocol/messages.h"
#include "ui/recording_graphics.h"

namespace {

using charts::ChartPanel;
using charts::Divergence;
using charts::SwingKind;
using charts::SwingPoint;

// Fills only the main series: slot i gets values[i] at 09:30 plus i minutes, so slot 30 is 10:00.
// Going through StoreMain keeps the scale and emptiness rules the charts themselves use.
ChartPanel Panel(const std::vector<double>& values) {
  ChartPanel panel;
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    charts::ChartSlot slot;
    slot.index = i;
    slot.hour = 9 + (30 + i) / 60;
    slot.minute = (30 + i) % 60;
    slot.value = values[i];
    panel.StoreMain(slot);
  }
  return panel;
}

// Each case lists what FindSwingPoints reports, in the order the swings alternate along the
// series: slot, kind and whether the swing is confirmed. A peak closed by a drop is not reported
// while the trough after it stays open. Once a later rise closes that trough, the peak is
// confirmed and the trough is reported unconfirmed.
TEST(ChartAnalysis, SwingPointsInDrawingOrder) {
  struct Case {
    const char* name;
    std::vector<double> futures;
    std::vector<SwingPoint> expected;
  };
  const Case cases[] = {
      {"one slot", {100}, {}},
      {"trough never closed", {100, 100.2, 100.05}, {}},
      {"peak confirmed, trough open", {100, 100.2, 100.05, 100.3}, {{1, SwingKind::kPeak, true}, {2, SwingKind::kTrough, false}}},
      {"two rounds",
       {100, 101, 99, 102, 100, 103, 101},
       {{1, SwingKind::kPeak, true}, {2, SwingKind::kTrough, true}, {3, SwingKind::kPeak, true},
        {4, SwingKind::kTrough, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(charts::FindSwingPoints(Panel(c.futures).main), c.expected) << c.name;
}

// The futures trough at 99.8 in slot 1, peak at 100.5 in slot 2 and trough at 100.1 in slot 3 are
// closed by 100.6 in slot 4. Each indicator compared against them yields (slot, mark) pairs: the
// buy at the later trough, the sell at the peak. An indicator that ends at slot 2 has no value at
// the swing in slot 3 and yields nothing.
TEST(ChartAnalysis, DivergencesBuyPassThenSellPass) {
  const std::vector<double> futures = {100, 99.8, 100.5, 100.1, 100.6};
  struct Case {
    const char* name;
    std::vector<double> indicator;
    std::vector<Divergence> expected;
  };
  const Case cases[] = {
      {"follows the futures", futures, {}},
      {"gave back less", {42, 40, 60, 58, 70}, {{3, charts::MarkBuy}}},
      {"regained less", {50, 40, 60, 45, 70}, {{2, charts::MarkSell}}},
      {"value missing at a swing", {42, 40, 60}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(charts::FindDivergences(Panel(futures).main, Panel(c.indicator).main), c.expected) << c.name;
}

// AnalysePanel(panel, reference) reports swings only when the panel is its own reference, and
// divergences only for another panel compared with it. The indicator here differs from the
// reference only at slot 2, where it dips 0.1 instead of 2. Hiding the main series turns both
// results off.
TEST(ChartAnalysis, PanelAnalysisFollowsTheReferenceAndTheShowFlag) {
  ChartPanel reference = Panel({100, 101, 99, 102});
  ChartPanel indicator = Panel({100, 101, 100.9, 102});
  EXPECT_FALSE(charts::AnalysePanel(reference, reference).swings.empty());
  EXPECT_TRUE(charts::AnalysePanel(reference, reference).divergences.empty());
  EXPECT_TRUE(charts::AnalysePanel(indicator, reference).swings.empty());
  EXPECT_FALSE(charts::AnalysePanel(indicator, reference).divergences.empty());
  reference.showMain = false;
  indicator.showMain = false;
  EXPECT_TRUE(charts::AnalysePanel(reference, reference).swings.empty());
  EXPECT_TRUE(charts::AnalysePanel(indicator, reference).divergences.empty());
}

// ApplyMarks writes a mark for each confirmed swing and each divergence and leaves every other
// slot as it was. The unconfirmed trough at 2 stays MarkNone, and the peak left at 7 by an earlier
// pass survives.
TEST(ChartAnalysis, ApplyMarksSetsConfirmedPointsAndNeverClears) {
  charts::Series main = charts::EmptySeries();
  main[7].mark = charts::MarkPeak;  // from an earlier analysis
  charts::PanelAnalysis analysis;
  analysis.swings = {{1, SwingKind::kPeak, true}, {2, SwingKind::kTrough, false}, {3, SwingKind::kTrough, true}};
  analysis.divergences = {{5, charts::MarkSell}};
  charts::ApplyMarks(main, analysis);
  EXPECT_EQ(main[1].mark, charts::MarkPeak);
  EXPECT_EQ(main[2].mark, charts::MarkNone);
  EXPECT_EQ(main[3].mark, charts::MarkTrough);
  EXPECT_EQ(main[5].mark, charts::MarkSell);
  EXPECT_EQ(main[7].mark, charts::MarkPeak);
}

// A generated day minute by minute into two of each chart: one drawn, one only
// analysed. After every minute both hold the same marks.
TEST(ChartAnalysis, HeadlessAnalysisLeavesTheMarksOfDrawing) {
  const market::Day day = market::GenerateDay(5);
  charts::FuturesChart drawn, analysed;
  // Only the drawn pair is laid out, so the analysed pair shows that Analyse places the same marks
  // without any layout.
  drawn.Layout(1200, 800);
  charts::IndicatorChart drawnIndicator(2), analysedIndicator(2);
  drawnIndicator.Layout(600, 400);
  int marks = 0;
  for (int i = 0; i < market::kSlotCount; ++i) {
    for (int s = 0; s < market::kSeriesCount; ++s) {
      protocol::ResUpdateRecord record;
      record.series = protocol::ToWire(market::SeriesCode(static_cast<market::Series>(s)));
      record.index = static_cast<std::uint16_t>(i);
      record.hour = static_cast<std::uint8_t>(day.slots[i].hour);
      record.minute = static_cast<std::uint8_t>(day.slots[i].minute);
      // Each record carries one series value of the generated slot, and Store routes it as it
      // would a wire record. Both copies of each chart receive identical records.
      record.value = *day.slots[i].values[s];
      for (auto* chart : {&drawn, &analysed}) chart->Store(record);
      for (auto* chart : {&drawnIndicator, &analysedIndicator}) chart->Store(record);
    }
    // Drawing is what sets the marks on the drawn pair; the recorded calls themselves are thrown
    // away.
    ui::RecordingGraphics g;
    drawn.DrawPanels(g);
    drawnIndicator.DrawPanels(g);
    analysed.Analyse();
    analysedIndicator.Analyse();
    // Every slot of every panel is compared after each minute. A mark placed at a different time
    // by either path fails at once and reports minute, panel and slot.
    for (int p = 0; p < charts::FuturesChart::kPanelCount; ++p)
      for (int k = 0; k < charts::SLOT_COUNT; ++k)
        ASSERT_EQ(analysed.panels[p].main[k].mark, drawn.panels[p].main[k].mark) << i << " " << p << " " << k;
    for (int p = 0; p < charts::IndicatorChart::kPanelCount; ++p)
      for (int k = 0; k < charts::SLOT_COUNT; ++k)
        ASSERT_EQ(analysedIndicator.panels[p].main[k].mark, drawnIndicator.panels[p].main[k].mark) << i << " " << p;
  }
  // Counting the analysed futures marks at the end guards against both paths agreeing only because
  // neither marks anything.
  for (const ChartPanel& panel : analysed.panels)
    for (const charts::ChartSlot& slot : panel.main) marks += slot.mark != charts::MarkNone;
  EXPECT_GT(marks, 10);
}

}  // namespace

/*
 * Checks how a ChartPanel becomes drawing. SlotX, ValueY and SlotAtX map slots and values to
 * pixels inside the panel rectangle. FindSwing and FindTrough find peaks and troughs that a move
 * beyond a float threshold of a thousandth of the price closes. Draw records background, frame,
 * six scale labels, the main and strength lines, swing marks and divergence arrows into a
 * RecordingGraphics. A panel drawn against itself marks its swings; an indicator drawn against the
 * futures reference compares swings and draws arrows. Marks are written into the slots as a side
 * effect and outlive later data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "charts/chart_panel.h"
#include "charts/chart_renderer.h"
#include "ui/recording_graphics.h"

namespace {

using charts::ChartPanel;
using charts::ChartSlot;
using charts::SwingKind;
using Kind = ui::RecordingGraphics::Kind;

// 240 plot pixels, one per slot: SlotX(i) = 55 + i. Plot height 200:
// ValueY(v) = trunc(216 - (v - min) / (max - min) * 200).
constexpr charts::PanelRect kRect{0, 0, 295, 232};

// The standard time of a slot: 09:30 + i in the morning, 13:00 + (i - 120) after.
ChartSlot Slot(int index, double value) {
  // Slot 120 is 11:30 and slot 121 jumps to 13:01, so slot 240 falls at 15:00, which the
  // late-trough tests rely on.
  const int minutes = index <= 120 ? 9 * 60 + 30 + index : 13 * 60 + index - 120;
  ChartSlot slot;
  slot.index = index;
  slot.hour = minutes / 60;
  slot.minute = minutes % 60;
  slot.value = value;
  return slot;
}

// Panels here use kRect and white pens for both series, and their values fill slots from 0 onward
// through StoreMain.
ChartPanel Panel(const std::vector<double>& values) {
  ChartPanel panel;
  panel.rect = kRect;
  panel.SetColors(0xFFFFFFFF, 0xFFFFFFFF);
  for (int i = 0; i < static_cast<int>(values.size()); ++i) panel.StoreMain(Slot(i, values[i]));
  return panel;
}

// The reference panel draws itself with its swing marks.
ui::RecordingGraphics DrawReference(ChartPanel& panel) {
  // Passing the panel as its own reference makes Draw search its swings and write their marks.
  ui::RecordingGraphics g;
  panel.Draw(g, panel);
  return g;
}

// Matches the whole text, so an arrow is found only under its exact arrow string.
std::vector<ui::RecordingGraphics::Call> Strings(const ui::RecordingGraphics& g, const char* text) {
  std::vector<ui::RecordingGraphics::Call> out;
  for (const auto& c : g.Of(Kind::kDrawString))
    if (c.text == text) out.push_back(c);
  return out;
}

// ---- geometry --------------------------------------------------------------------

TEST(ChartGeometry, SlotXValueYAndSlotAtX) {
  // On kRect there is one pixel per slot: SlotX(0) is the left plot edge at 55 and SlotX(240) the
  // right edge at 295. ValueY(102.5) = 216 - 0.25 * 200 = 166.
  ChartPanel panel;
  panel.rect = kRect;
  panel.minValue = 100.0;
  panel.maxValue = 110.0;
  EXPECT_EQ(charts::SlotX(panel, 0), 55);
  EXPECT_EQ(charts::SlotX(panel, 240), 295);
  EXPECT_EQ(charts::ValueY(panel, 100.0), 216);
  EXPECT_EQ(charts::ValueY(panel, 110.0), 16);
  EXPECT_EQ(charts::ValueY(panel, 102.5), 166);
  EXPECT_EQ(charts::SlotAtX(panel, 55), 0);
  EXPECT_EQ(charts::SlotAtX(panel, 54), -1);

  panel.rect = charts::PanelRect{0, 151, 820, 150};  // 765 / 240 = 3.1875 pixels a slot
  // SlotX truncates: 55 + 3.1875 = 58.19 gives 58, and 55 + 318.75 gives 373.
  EXPECT_EQ(charts::SlotX(panel, 1), 58);
  EXPECT_EQ(charts::SlotX(panel, 100), 373);
  // The inverse truncates too: the pixel of slot 100 reads back as 99.
  EXPECT_EQ(charts::SlotAtX(panel, 373), 99);
  // (374 - 55) / 3.1875 = 100.08, which reads as 100. On kRect, by contrast, pixel 54 gave -1,
  // because there the offset is a whole slot.
  EXPECT_EQ(charts::SlotAtX(panel, 374), 100);
  EXPECT_EQ(charts::SlotAtX(panel, 54), 0);  // -0.31, toward zero
  // The plot band keeps 16 pixels clear at top and bottom: 151 + 150 - 16 = 285 for the minimum
  // and 151 + 16 = 167 for the maximum.
  EXPECT_EQ(charts::ValueY(panel, 100.0), 285);
  EXPECT_EQ(charts::ValueY(panel, 110.0), 167);
}

TEST(ChartGeometry, ScaleWithoutRangeMapsToTheMiddleAndBadInputStaysFinite) {
  ChartPanel panel;
  panel.rect = charts::PanelRect{0, 100, 295, 233};
  panel.minValue = panel.maxValue = 3700.0;
  EXPECT_EQ(charts::ValueY(panel, 3700.0), 216);  // 100 + 233 / 2
  // With min equal to max, every value maps to the middle, however far off it is.
  EXPECT_EQ(charts::ValueY(panel, 1e9), 216);
  panel.maxValue = 3800.0;
  // NaN also lands in the middle. Infinities and huge values are clamped to plus or minus
  // kCoordinateLimit, and values above the range go negative because y grows downward.
  EXPECT_EQ(charts::ValueY(panel, std::numeric_limits<double>::quiet_NaN()), 216);
  EXPECT_EQ(charts::ValueY(panel, 1e300), -charts::kCoordinateLimit);
  EXPECT_EQ(charts::ValueY(panel, -std::numeric_limits<double>::infinity()), charts::kCoordinateLimit);
  panel.rect.width = 55;  // no plot width
  EXPECT_EQ(charts::SlotAtX(panel, 100), -1);
}

// ---- swing search ----------------------------------------------------------------

TEST(FindSwing, ClosesOnAMoveBeyondTheThresholdOrAtAnEmptySlot) {
  const ChartPanel p = Panel({100, 100.2, 100.05});
  float t = charts::SwingThreshold(100.2);
  EXPECT_EQ(t, 0.1002f);
  // From start 1, the trough found is slot 0 at 100, which the rise of 0.2 at slot 1 closes. A
  // peak search from 2 finds slot 1, closed by the drop of 0.15 at slot 2.
  EXPECT_EQ(charts::FindTrough(p.main, 1, t), (charts::Swing{0, 2}));
  EXPECT_EQ(charts::FindSwing(p.main, 2, SwingKind::kPeak, t), (charts::Swing{1, 3}));
  EXPECT_FALSE(charts::FindSwing(p.main, 3, SwingKind::kTrough, t));
  // A start outside 1 to 240 or on an empty slot gives nothing.
  for (int start : {0, -5, 241, 1000}) EXPECT_FALSE(charts::FindSwing(p.main, start, SwingKind::kPeak, t)) << start;
}

// A full series has no slot after 240, so a rise or fall still running at the end never closes.
// With slot 240 empty, the rise is closed and the peak is reported at slot 239.
TEST(FindSwing, TheEndOfAFullSeriesDoesNotCloseTheExtreme) {
  std::vector<double> rising(241), falling(241);
  for (int i = 0; i < 241; ++i) {
    rising[i] = 100 + i * 0.01;
    falling[i] = 100 - i * 0.01;
  }
  EXPECT_FALSE(charts::FindSwing(Panel(rising).main, 1, SwingKind::kPeak, 0.1f));
  EXPECT_FALSE(charts::FindSwing(Panel(falling).main, 1, SwingKind::kTrough, 0.1f));
  rising.pop_back();
  const ChartPanel q = Panel(rising);
  EXPECT_EQ(charts::FindSwing(q.main, 1, SwingKind::kPeak, 0.1f), (charts::Swing{239, 241}));
}

TEST(FindSwing, ThresholdIsAFloatComparedInDouble) {
  // float(0.1) is 0.10000000149; the drop 100.2 -> 100.1 is 0.10000000000000853
  // in double: it would exceed a double threshold of 0.1 but not this one.
  const ChartPanel p = Panel({100, 100.2, 100.1});
  // Swing{1, 4} here against Swing{1, 3} below: in p the peak at 1 closes only at the empty slot
  // 3, while q's drop of 0.1002 closes it at slot 2.
  EXPECT_EQ(charts::FindSwing(p.main, 1, SwingKind::kPeak, charts::SwingThreshold(100.0)), (charts::Swing{1, 4}));
  const ChartPanel q = Panel({100, 100.2, 100.0998});
  EXPECT_EQ(charts::FindSwing(q.main, 1, SwingKind::kPeak, charts::SwingThreshold(100.0)), (charts::Swing{1, 3}));
}

TEST(FindTrough, RebasesTheThresholdOnEachFallOfAtLeastIt) {
  const ChartPanel p = Panel({200, 100, 99.95, 50, 50.2});
  float t = 0.1f;
  // 200 -> 100 falls by more than t: t = 0.1; 100 -> 99.95 falls by less: t stays;
  // 99.95 -> 50: t = 0.05, so the rise of 0.2 at slot 4 closes the trough.
  EXPECT_EQ(charts::FindTrough(p.main, 1, t), (charts::Swing{3, 5}));
  EXPECT_EQ(t, charts::SwingThreshold(50.0));
  float unchanged = 0.1f;
  // FindSwing finds the same trough but leaves the caller's threshold at 0.1f.
  EXPECT_EQ(charts::FindSwing(p.main, 1, SwingKind::kTrough, unchanged), (charts::Swing{3, 5}));
  EXPECT_EQ(unchanged, 0.1f);
}

// ---- drawing ---------------------------------------------------------------------

TEST(ChartDraw, EmptyPanelDrawsBackgroundFrameAndSixZeroLabels) {
  ChartPanel panel = Panel({});
  const ui::RecordingGraphics g = DrawReference(panel);
  // Seventeen calls in all: the background, four frame lines and twelve more, six of which draw
  // the labels.
  ASSERT_EQ(g.calls.size(), 1u + 4u + 12u);
  EXPECT_EQ(g.calls[0].kind, Kind::kFillRectangle);
  EXPECT_EQ(g.calls[0].color, charts::kBackgroundColor);
  EXPECT_EQ(g.calls[0].width, 295);
  EXPECT_EQ(g.calls[0].height, 232);
  const auto lines = g.Of(Kind::kDrawLine);
  ASSERT_EQ(lines.size(), 4u);
  // The frame is the plot's left edge at 55, the right edge, then the top and bottom across the
  // full width.
  const int expected[4][4] = {{55, 0, 55, 232}, {295, 0, 295, 232}, {0, 0, 295, 0}, {0, 232, 295, 232}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].pen, (ui::Pen{charts::kFrameColor, 1.0f}));
    EXPECT_EQ((std::vector<int>{lines[i].x, lines[i].y, lines[i].x2, lines[i].y2}),
              (std::vector<int>(expected[i], expected[i] + 4)));
  }
  // "0" measures 6 x 15: left 55 - 6 - 1, top trunc(216 - k * 40 - 7.5).
  const auto labels = g.Of(Kind::kDrawString);
  ASSERT_EQ(labels.size(), 6u);
  // A new panel's scale is 0 to 0, so each of the six steps prints 0; the steps are 200 / 5 = 40
  // pixels apart.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(labels[k].text, "0");
    EXPECT_EQ(labels[k].color, charts::kLabelColor);
    EXPECT_EQ(labels[k].font, charts::ChartFont());
    EXPECT_EQ(labels[k].textX, 48.0f);
    EXPECT_EQ(labels[k].textY, static_cast<float>(208 - 40 * k));
  }
  EXPECT_TRUE(g.Of(Kind::kFillEllipse).empty());
  EXPECT_TRUE(g.Of(Kind::kDrawEllipse).empty());
}

TEST(ChartDraw, LabelsAfterClearShowThePreviousScale) {
  // Clear keeps the 10 to 20 scale, so the labels still step by 2 even though no line is drawn.
  ChartPanel panel = Panel({10, 20});
  panel.Clear();
  const ui::RecordingGraphics g = DrawReference(panel);
  const auto labels = g.Of(Kind::kDrawString);
  const char* texts[] = {"10", "12", "14", "16", "18", "20"};
  ASSERT_EQ(labels.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(labels[k].text, texts[k]);
    EXPECT_EQ(labels[k].textX, 42.0f);  // 55 - 12 - 1
  }
  EXPECT_EQ(g.Of(Kind::kDrawLine).size(), 4u);
}

TEST(ChartDraw, LabelsAreTheScaleStepsAsPrintfRoundsThem) {
  struct Case {
    double min, max;
    std::vector<std::string> texts;  // empty: as printf's "%.0f" writes them
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double huge = std::numeric_limits<double>::max();
  // Worked row: 3690.25 to 3712.75 steps by 4.5 through 3694.75, 3699.25, 3703.75 and 3708.25,
  // printed as 3695, 3699, 3704 and 3708.
  const Case cases[] = {
      {0.0, 2.5, {"0", "0", "1", "2", "2", "2"}},  // halves go to the even neighbour
      {-2.5, 0.0, {"-2", "-2", "-2", "-1", "-0", "0"}},
      {-0.4, -0.4, {"-0", "-0", "-0", "-0", "-0", "-0"}},
      {3690.25, 3712.75, {"3690", "3695", "3699", "3704", "3708", "3713"}},
      {-huge, huge, {}},
      {0.0, huge, {}},
      {1e300, 1e300 * 3, {}},
      {-inf, inf, {}},
      {0.0, inf, {}},
      {std::nan(""), 1.0, {}},
      {std::numeric_limits<double>::denorm_min(), -1e-300, {}},
      {2147483648.0, -2147483648.0, {}},
  };
  for (const Case& c : cases) {
    ChartPanel panel = Panel({});
    panel.minValue = c.min;
    panel.maxValue = c.max;
    const ui::RecordingGraphics g = DrawReference(panel);
    const auto labels = g.Of(Kind::kDrawString);
    ASSERT_EQ(labels.size(), 6u);
    for (int k = 0; k < 6; ++k) {
      std::string expected;
      // Rows without texts demand exactly what %.0f makes of min + k * ((max - min) / 5), inf and
      // nan results included. The drawing therefore has to compute each step in that same order.
      if (c.texts.empty()) {
        // 512 bytes hold %.0f of values near the double maximum, which runs past 300 digits.
        char text[512];
        std::snprintf(text, sizeof text, "%.0f", c.min + k * ((c.max - c.min) / 5.0));
        expected = text;
      } else {
        expected = c.texts[static_cast<std::size_t>(k)];
      }
      EXPECT_EQ(labels[k].text, expected) << c.min << " " << c.max << " " << k;
    }
  }
}

TEST(ChartDraw, OneFilledSlotGivesNoLineAndNoMark) {
  // A single filled slot draws only the frame and labels, since a polyline needs two points.
  ChartPanel panel = Panel({3700});
  const ui::RecordingGraphics g = DrawReference(panel);
  EXPECT_EQ(g.Of(Kind::kDrawLine).size(), 4u);
  EXPECT_TRUE(g.Of(Kind::kDrawPolyline).empty());
  EXPECT_TRUE(g.Of(Kind::kFillEllipse).empty());
  EXPECT_TRUE(g.Of(Kind::kDrawEllipse).empty());
  EXPECT_EQ(panel.main[0].mark, charts::MarkNone);
}

TEST(ChartDraw, MainLineJoinsTheLeadingRunOnly) {
  ChartPanel panel = Panel({100, 110, 105});
  panel.StoreMain(Slot(4, 120));  // behind the gap at 3
  const ui::RecordingGraphics g = DrawReference(panel);
  // The scale is 100 to 110 over slots 0 to 2, so 100, 110 and 105 map to 216, 16 and 116. Slot
  // 4's 120 is neither drawn nor part of the scale.
  EXPECT_EQ(g.Of(Kind::kDrawLine).size(), 4u);  // the frame
  const auto lines = g.Of(Kind::kDrawPolyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].pen, panel.mainPen);
  EXPECT_EQ(lines[0].points, (std::vector<ui::Point>{{55, 216}, {56, 16}, {57, 116}}));

  // With slot 0 empty nothing is drawn, even though slot 1 holds a value.
  ChartPanel gap = Panel({});
  gap.StoreMain(Slot(1, 100));
  gap.StoreStrength(Slot(1, 100));
  // The strength series is not drawn either once the main series has no leading run.
  EXPECT_EQ(DrawReference(gap).Of(Kind::kDrawLine).size(), 4u);
  EXPECT_TRUE(DrawReference(gap).Of(Kind::kDrawPolyline).empty());
}

TEST(ChartDraw, FlatSeriesIsDrawnAtTheVerticalMiddle) {
  // A flat series at 3700 maps to the middle of the 232-pixel rectangle, 232 / 2 = 116, and the
  // first label reads 3700.
  ChartPanel panel = Panel({3700, 3700, 3700});
  const ui::RecordingGraphics g = DrawReference(panel);
  const auto lines = g.Of(Kind::kDrawPolyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points, (std::vector<ui::Point>{{55, 116}, {56, 116}, {57, 116}}));
  EXPECT_EQ(g.Of(Kind::kDrawString)[0].text, "3700");
}

TEST(ChartDraw, PeakAndTroughNotYetClosedGiveNoMark) {
  // The peak at slot 1 is closed by the drop, but while the trough after it is open, neither gets
  // a dot, a circle or a mark.
  ChartPanel panel = Panel({100, 100.2, 100.05});
  const ui::RecordingGraphics g = DrawReference(panel);
  EXPECT_TRUE(g.Of(Kind::kFillEllipse).empty());
  EXPECT_TRUE(g.Of(Kind::kDrawEllipse).empty());
  for (const ChartSlot& slot : panel.main) EXPECT_EQ(slot.mark, charts::MarkNone);
}

TEST(ChartDraw, ConfirmedPeakGetsADotAndUnconfirmedTroughACircle) {
  // Marks are 8 by 8 and centred on the slot's x, so the dot is at 56 - 4 = 52. The dot sits 10
  // pixels above the peak and the circle 4 below the trough, and only the confirmed peak writes a
  // mark into its slot.
  ChartPanel panel = Panel({100, 100.2, 100.05, 100.3});
  const ui::RecordingGraphics g = DrawReference(panel);
  const auto dots = g.Of(Kind::kFillEllipse);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].color, charts::kPeakColor);
  EXPECT_EQ((std::vector<int>{dots[0].x, dots[0].y, dots[0].width, dots[0].height}),
            (std::vector<int>{charts::SlotX(panel, 1) - 4, charts::ValueY(panel, 100.2) - 10, 8, 8}));
  EXPECT_EQ(dots[0].x, 52);
  EXPECT_EQ(dots[0].y, 72);  // trunc(216 - 0.2 / 0.3 * 200) = 82
  const auto circles = g.Of(Kind::kDrawEllipse);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].pen, (ui::Pen{charts::kTroughColor, 1.0f}));
  EXPECT_EQ((std::vector<int>{circles[0].x, circles[0].y, circles[0].width, circles[0].height}),
            (std::vector<int>{53, charts::ValueY(panel, 100.05) + 4, 8, 8}));
  EXPECT_EQ(panel.main[1].mark, charts::MarkPeak);
  EXPECT_EQ(panel.main[2].mark, charts::MarkNone);
}

TEST(ChartDraw, PeakClosedButNeverAThousandthLowerKeepsAHollowCircle) {
  // Closed by a drop of 0.1001 (more than t = 0.0999, a thousandth of the trough
  // before it) but never 0.1002 (a thousandth of the peak) below it.
  ChartPanel panel = Panel({100, 99.9, 100.2, 100.0999, 100.3});
  const ui::RecordingGraphics g = DrawReference(panel);
  EXPECT_TRUE(g.Of(Kind::kFillEllipse).empty());
  const auto circles = g.Of(Kind::kDrawEllipse);
  ASSERT_EQ(circles.size(), 2u);
  // A peak that is closed but not confirmed is drawn hollow in the peak colour and writes no mark.
  EXPECT_EQ(circles[0].pen.color, charts::kPeakColor);
  EXPECT_EQ(circles[0].x, charts::SlotX(panel, 2) - 4);
  EXPECT_EQ(circles[1].pen.color, charts::kTroughColor);
  EXPECT_EQ(circles[1].x, charts::SlotX(panel, 3) - 4);
  EXPECT_EQ(panel.main[2].mark, charts::MarkNone);
}

// Slot 240 at 15:00; trough at slot 235 (100.2) closed by the rise at 236; the
// confirming scan starts at 237 and meets the first price above the limit
// (100.3002) at `risingSlot`.
ChartPanel LateTroughDay(int risingSlot) {
  // Every other slot holds 100.5. Slots 0 and 1 start the day low at 100, and the fall from 100.5
  // to 100.2 at slot 234 makes slot 233 a peak.
  std::vector<double> v(241, 100.5);
  v[0] = v[1] = 100;
  v[234] = v[235] = 100.2;
  v[236] = 100.35;
  // Slots from 237 up to risingSlot - 1 stay at 100.25, under the limit; from risingSlot on they
  // hold 100.4.
  for (int i = 237; i <= 240; ++i) v[i] = i < risingSlot ? 100.25 : 100.4;
  return Panel(v);
}

TEST(ChartDraw, TroughConfirmationNeedsMoreThanAMinuteBeforeTheLastSlot) {
  struct Case {
    int risingSlot;  // 238 is 14:58, 239 is 14:59
    bool confirmed;
  };
  // A rise at 14:58 confirms the trough; a rise at 14:59, one minute before the filled last slot
  // at 15:00, does not.
  for (const Case c : {Case{238, true}, Case{239, false}}) {
    ChartPanel panel = LateTroughDay(c.risingSlot);
    ASSERT_EQ(panel.main[240].hour * 60 + panel.main[240].minute, 15 * 60);
    const ui::RecordingGraphics g = DrawReference(panel);
    EXPECT_EQ(panel.main[233].mark, charts::MarkPeak) << c.risingSlot;
    EXPECT_EQ(panel.main[235].mark, c.confirmed ? charts::MarkTrough : charts::MarkNone) << c.risingSlot;
    // When confirmed there are dots for the peak and the trough; otherwise there is a dot for the
    // peak and a hollow circle for the trough.
    EXPECT_EQ(g.Of(Kind::kFillEllipse).size(), c.confirmed ? 2u : 1u) << c.risingSlot;
    EXPECT_EQ(g.Of(Kind::kDrawEllipse).size(), c.confirmed ? 0u : 1u) << c.risingSlot;
    // TroughConfirmed takes the trough slot and the slot where the confirming scan starts.
    EXPECT_TRUE(charts::TroughConfirmed(panel.main, 235, 237) == c.confirmed);
  }
  // While slot 240 is empty it counts as 24:00, so the same rise at 14:59 confirms.
  ChartPanel open = LateTroughDay(239);
  open.StoreMain(ChartSlot::Empty(240));
  EXPECT_TRUE(charts::TroughConfirmed(open.main, 235, 237));
}

TEST(ChartDraw, MarksStayWhenLaterDataMovesTheSwings) {
  // Marks are sticky: once a drawing sets one, a later drawing that no longer finds the swing
  // leaves it in place.
  ChartPanel panel = Panel({100, 100.2, 100.05, 100.3});
  DrawReference(panel);
  ASSERT_EQ(panel.main[1].mark, charts::MarkPeak);
  panel.StoreMain(Slot(2, 100.2));  // no drop any more: no peak at 1
  DrawReference(panel);
  EXPECT_EQ(panel.main[1].mark, charts::MarkPeak);
}

TEST(ChartDraw, HiddenMainDrawsNoLineAndSetsNoMark) {
  // Hiding the main series also drops its marks, both drawn and written into the slots; the frame
  // is the only line left.
  ChartPanel panel = Panel({100, 100.2, 100.05, 100.3});
  panel.showMain = false;
  panel.showStrength = false;
  const ui::RecordingGraphics g = DrawReference(panel);
  EXPECT_EQ(g.Of(Kind::kDrawLine).size(), 4u);
  EXPECT_TRUE(g.Of(Kind::kDrawPolyline).empty());
  EXPECT_TRUE(g.Of(Kind::kFillEllipse).empty());
  EXPECT_TRUE(g.Of(Kind::kDrawEllipse).empty());
  EXPECT_EQ(panel.main[1].mark, charts::MarkNone);
}

TEST(ChartDraw, StrengthLineUsesTheMainScaleAndItsOwnPen) {
  // The strength line uses the indicator's own main range, 10 to 20, not the reference's. 12.5
  // maps to 166 and 17.5 to 66, and the line stops at slot 1, its last stored value.
  ChartPanel reference = Panel({100, 100.2, 100.1});
  ChartPanel indicator = Panel({10, 20, 15});
  indicator.SetColors(0xFFFFFF00, 0xFF123456);
  indicator.StoreStrength(Slot(0, 12.5));
  indicator.StoreStrength(Slot(1, 17.5));
  ui::RecordingGraphics g;
  indicator.Draw(g, reference);
  const auto lines = g.Of(Kind::kDrawPolyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points.size(), 3u);
  EXPECT_EQ(lines[1].pen, (ui::Pen{0xFF123456, 1.0f}));
  EXPECT_EQ(lines[1].points, (std::vector<ui::Point>{{55, 166}, {56, 66}}));
}

// ---- divergences -----------------------------------------------------------------

// Futures: trough 99.8 at slot 1, peak 100.5 at 2, trough 100.1 at 3 (closed by
// 100.6 at 4). Upward: rA = 0.4 / 0.7; downward (peak 100 at 0): rA = 0.7 / 0.2.
const std::vector<double> kFutures = {100, 99.8, 100.5, 100.1, 100.6};

TEST(ChartDivergence, IndicatorEqualToTheFuturesGetsNoArrow) {
  // The same zigzag serves as reference and indicator, so every swing ratio matches. No arrow is
  // drawn and no indicator slot is marked, even though the reference was drawn and marked first.
  std::vector<double> zigzag = kFutures;
  for (double v : {100.0, 100.7, 99.9, 100.9, 99.7, 101.0}) zigzag.push_back(v);
  ChartPanel reference = Panel(zigzag);
  ChartPanel indicator = Panel(zigzag);
  DrawReference(reference);
  ui::RecordingGraphics g;
  indicator.Draw(g, reference);
  EXPECT_TRUE(Strings(g, charts::kBuyArrow).empty());
  EXPECT_TRUE(Strings(g, charts::kSellArrow).empty());
  for (const ChartSlot& slot : indicator.main) EXPECT_EQ(slot.mark, charts::MarkNone);
}

TEST(ChartDivergence, BuyArrowWhereTheIndicatorGaveBackLess) {
  ChartPanel reference = Panel(kFutures);
  ChartPanel indicator = Panel({42, 40, 60, 58, 70});  // rB = 2 / 20 < rA; downward rB = 20 / 2 > rA
  ui::RecordingGraphics g;
  indicator.Draw(g, reference);
  const auto arrows = Strings(g, charts::kBuyArrow);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_TRUE(Strings(g, charts::kSellArrow).empty());
  EXPECT_EQ(arrows[0].color, charts::kBuyArrowColor);
  EXPECT_EQ(arrows[0].font, charts::ChartFont());
  // (SlotX(3) - 2, ValueY(58) + 2) on the indicator's scale 40 to 70.
  EXPECT_EQ(arrows[0].textX, 56.0f);
  EXPECT_EQ(arrows[0].textY, static_cast<float>(charts::ValueY(indicator, 58) + 2));
  // ValueY(58) on the 40 to 70 scale is 216 - 18 / 30 * 200 = 96, plus 2.
  EXPECT_EQ(arrows[0].textY, 98.0f);
  EXPECT_EQ(indicator.main[3].mark, charts::MarkBuy);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(indicator.main[i].mark, charts::MarkNone) << i;
  // The reference is only read: the indicator's drawing writes no swing marks into it.
  for (const ChartSlot& slot : reference.main) EXPECT_EQ(slot.mark, charts::MarkNone);
}

TEST(ChartDivergence, SellArrowWhereTheIndicatorRegainedLess) {
  ChartPanel reference = Panel(kFutures);
  ChartPanel indicator = Panel({50, 40, 60, 45, 70});  // downward rB = 20 / 10 < 3.5; upward rB = 15 / 20
  ui::RecordingGraphics g;
  indicator.Draw(g, reference);
  const auto arrows = Strings(g, charts::kSellArrow);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_TRUE(Strings(g, charts::kBuyArrow).empty());
  EXPECT_EQ(arrows[0].color, charts::kSellArrowColor);
  // (SlotX(2) - 4, ValueY(60) - 17) on the scale 40 to 70.
  EXPECT_EQ(arrows[0].textX, 53.0f);
  EXPECT_EQ(arrows[0].textY, static_cast<float>(charts::ValueY(indicator, 60) - 17));
  EXPECT_EQ(arrows[0].textY, 65.0f);  // trunc(216 - 20 / 30 * 200) - 17
  // Only the indicator's peak slot carries the sell mark.
  EXPECT_EQ(indicator.main[2].mark, charts::MarkSell);
}

// An indicator value still missing at one of the three swing indices: the
// swing is not compared at all. Read as 0, the empty slot would pass the ratio
// test in each row below (the first two with the arrow of the filled data, the
// last with an arrow the filled data never gives).
struct MissingSwingValueCase {
  const char* name;
  std::vector<double> indicator;
  // The slot emptied for the second drawing, one of the swing indices.
  int emptySlot;
  const char* filledArrow;  // the arrow with every value present, or nullptr
  // Where the filled data's arrow and mark land; 0 when there is no arrow.
  int arrowSlot;
  charts::Mark filledMark;
};

TEST(ChartDivergence, MissingIndicatorValueAtASwingGivesNoArrowUntilItArrives) {
  const MissingSwingValueCase cases[] = {
      {"buy, trough before the peak", {42, 40, 60, 58, 70}, 1, charts::kBuyArrow, 3, charts::MarkBuy},
      {"sell, trough between the peaks", {50, 40, 60, 45, 70}, 1, charts::kSellArrow, 2, charts::MarkSell},
      {"none, indicator follows the futures", kFutures, 1, nullptr, 0, charts::MarkNone},
  };
  for (const MissingSwingValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChartPanel reference = Panel(kFutures);

    // First the filled indicator sets the baseline arrow counts and mark.
    ChartPanel filled = Panel(c.indicator);
    ui::RecordingGraphics withValue;
    filled.Draw(withValue, reference);
    const std::size_t buys = Strings(withValue, charts::kBuyArrow).size();
    const std::size_t sells = Strings(withValue, charts::kSellArrow).size();
    EXPECT_EQ(buys, c.filledArrow == charts::kBuyArrow ? 1u : 0u);
    EXPECT_EQ(sells, c.filledArrow == charts::kSellArrow ? 1u : 0u);
    EXPECT_EQ(filled.main[c.arrowSlot].mark, c.filledMark);

    // Then slot 1 is emptied, which must give no arrow and no mark in any slot.
    ChartPanel missing = Panel(c.indicator);
    missing.StoreMain(ChartSlot::Empty(c.emptySlot));
    ui::RecordingGraphics withoutValue;
    missing.Draw(withoutValue, reference);
    EXPECT_TRUE(Strings(withoutValue, charts::kBuyArrow).empty());
    EXPECT_TRUE(Strings(withoutValue, charts::kSellArrow).empty());
    for (const ChartSlot& slot : missing.main) EXPECT_EQ(slot.mark, charts::MarkNone) << slot.index;

    // The value arrives: the next drawing compares the swing after all.
    missing.StoreMain(Slot(c.emptySlot, c.indicator[c.emptySlot]));
    ui::RecordingGraphics arrived;
    missing.Draw(arrived, reference);
    // Once the value arrives, the drawing must give exactly the filled drawing's counts and mark
    // again.
    EXPECT_EQ(Strings(arrived, charts::kBuyArrow).size(), buys);
    EXPECT_EQ(Strings(arrived, charts::kSellArrow).size(), sells);
    EXPECT_EQ(missing.main[c.arrowSlot].mark, c.filledMark);
  }
}

// With its main series hidden, the indicator compares no swings, although its data would give a
// sell at slot 2.
TEST(ChartDivergence, HiddenIndicatorMainComputesNothing) {
  ChartPanel reference = Panel(kFutures);
  ChartPanel indicator = Panel({50, 40, 60, 45, 70});
  indicator.showMain = false;
  ui::RecordingGraphics g;
  indicator.Draw(g, reference);
  EXPECT_TRUE(Strings(g, charts::kSellArrow).empty());
  EXPECT_EQ(indicator.main[2].mark, charts::MarkNone);
}

}  // namespace

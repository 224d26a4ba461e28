// The indicator views: routing by their number, the new-day reset, legends
// and the overlay with two panels, and the drag that moves nothing.
#include "charts/views/view_graph2.h"

#include <gtest/gtest.h>

#include <memory>

#include "charts/chart_renderer.h"
#include "charts/views/view_drawing.h"
#include "client/packet_window_list.h"
#include "view_test_support.h"

namespace {

using namespace viewtest;

// The fixture's window size: it lays out two panels 998 pixels wide and 290 high, which the layout
// test checks.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// Each test gets its own window list, view and fake, so no state carries over between tests.
struct Fixture {
  client::PacketWindowList windows;
  std::unique_ptr<CViewGraph2> view;
  FakeEnvironment* env = nullptr;

  explicit Fixture(int number) {
    // The number picks the indicator the view shows in panel 1. The view registers itself with
    // `windows`, as the first test checks.
    view = std::make_unique<CViewGraph2>(number, windows);
    // `env` keeps a pointer to the fake that `UseFake` put behind the view, so tests can inspect
    // what the view did.
    env = &UseFake(*view);
    view->resize(kWidth, kHeight);
    // One frame is rendered up front so panel rectangles exist and the dirty flag starts clear.
    view->RenderFrame();
  }
};

// Panel 0 spans 998 pixels: the x of slot c.
int XOfSlot(int c) { return 55 + (c * 943 + 239) / 240; }

TEST(ViewGraph2Test, ViewTwoStoresFuturesAndIndicatorTwoOnly) {
  Fixture f(2);
  EXPECT_TRUE(f.windows.Contains(f.view.get()));
  // Code c carries the value 10 + c at slot 0, so each stored value names its code: 13 in panel 1
  // came from code 3.
  for (int code = 0; code < 8; ++code) Deliver(*f.view, Record(code, 0, 9, 30, 10.0 + code));
  const auto& p = f.view->Chart().panels;
  EXPECT_DOUBLE_EQ(p[0].main[0].value, 10.0);
  EXPECT_DOUBLE_EQ(p[0].strength[0].value, 17.0);
  EXPECT_DOUBLE_EQ(p[1].main[0].value, 13.0);
  EXPECT_DOUBLE_EQ(p[1].strength[0].value, 14.0);
  EXPECT_EQ(p[1].mainPen.color, 0xFF3E48CDu);
  // Codes 1, 2, 5, 6 leave it as it is.
  for (int code : {1, 2, 5, 6}) Deliver(*f.view, Record(code, 0, 9, 30, 99.0));
  // Slot 1 at 09:31 shows that the ignored codes do not fill a new slot either.
  for (int code : {1, 2, 5, 6}) Deliver(*f.view, Record(code, 1, 9, 31, 99.0));
  EXPECT_DOUBLE_EQ(p[1].main[0].value, 13.0);
  EXPECT_DOUBLE_EQ(p[1].strength[0].value, 14.0);
  EXPECT_FALSE(p[1].main[1].IsFilled());
  EXPECT_FALSE(p[1].strength[1].IsFilled());
}

TEST(ViewGraph2Test, EachNumberRoutesItsOwnIndicator) {
  // View n takes code 2n - 1 for its main series and 2n for strength. For n = 3 that is main 15
  // and strength 16.
  const int mainCode[] = {1, 3, 5};
  const ui::Argb colors[] = {0xFFFFFF00, 0xFF3E48CD, 0xFFFF00FF};
  for (int n = 1; n <= 3; ++n) {
    Fixture f(n);
    for (int code = 0; code < 8; ++code) Deliver(*f.view, Record(code, 0, 9, 30, 10.0 + code));
    EXPECT_DOUBLE_EQ(f.view->Chart().panels[1].main[0].value, 10.0 + mainCode[n - 1]) << n;
    EXPECT_DOUBLE_EQ(f.view->Chart().panels[1].strength[0].value, 11.0 + mainCode[n - 1]) << n;
    EXPECT_EQ(f.view->Chart().panels[1].mainBrush, colors[n - 1]) << n;
  }
}

TEST(ViewGraph2Test, NewDayEmptiesBothPanels) {
  Fixture f(3);
  for (int code = 0; code < 8; ++code) Deliver(*f.view, Record(code, 0, 9, 30, 10.0 + code));
  // Rendering clears the dirty flag, so `IsDirty` afterwards can only come from the new-day
  // packet.
  f.view->RenderFrame();
  Deliver(*f.view, protocol::ResClearYestoday::Create());
  EXPECT_TRUE(f.view->IsDirty());
  for (const charts::ChartPanel& p : f.view->Chart().panels) {
    EXPECT_FALSE(p.main[0].IsFilled());
    EXPECT_FALSE(p.strength[0].IsFilled());
  }
}

TEST(ViewGraph2Test, LayoutUsesTheWholeWidthInTwoPanels) {
  Fixture f(1);
  const auto& p = f.view->Chart().panels;
  EXPECT_EQ(p[0].rect, (charts::PanelRect{0, 0, 998, 290}));
  // Panel 1 starts at 291, one row below panel 0's height of 290.
  EXPECT_EQ(p[1].rect, (charts::PanelRect{0, 291, 998, 290}));
}

// One filled minute: no futures strength text; the indicator's only in the
// views numbered 2 and 3, with "↑".
TEST(ViewGraph2Test, OneFilledMinuteLegends) {
  const char* labels[] = {"指标一：", "指标二：", "指标三："};
  for (int n = 1; n <= 3; ++n) {
    Fixture f(n);
    // Minute fields run as main then strength for the futures and indicators one to three. View 2
    // shows strength 9 and view 3 shows 3, while indicator one's 5 gets no text.
    DeliverMinute(*f.view, 0, Minute{3700, 20, 1200, 5, 800, 9, 2500, 3});
    const ui::RecordingGraphics g = RecordFrame(*f.view);
    ASSERT_EQ(StringsStartingWith(g, "股指期货：").size(), 1u) << n;
    EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3700.0");
    ASSERT_EQ(StringsStartingWith(g, labels[n - 1]).size(), 1u) << n;
    const std::vector<Call> strengths = StringsStartingWith(g, "力度：");
    if (n == 1) {
      EXPECT_TRUE(strengths.empty());
    } else {
      ASSERT_EQ(strengths.size(), 1u) << n;
      EXPECT_EQ(strengths[0].text, n == 2 ? "力度：9.000↑" : "力度：3.000↑");
      // The strength text sits 2 pixels below the top of panel 1.
      EXPECT_EQ(strengths[0].textY, f.view->Chart().panels[1].rect.y + 2.0f);
    }
    // No comment column in an indicator view.
    EXPECT_TRUE(StringsStartingWith(g, "专家").empty());
  }
}

TEST(ViewGraph2Test, TrackingOverlayHasThreeDotsAndTheTimeTip) {
  Fixture f(2);
  // At slot 3 the futures value is 3703, indicator two's main is 800 - 3 = 797 and its strength is
  // 2 + 3 = 5.
  for (int i = 0; i < 6; ++i) DeliverMinute(*f.view, i, Minute{3700.0 + i, 1, 1200, 1, 800.0 - i, 2.0 + i, 2500, 1});
  const QPoint at(XOfSlot(3), 400);
  Click(*f.view, at);
  ASSERT_TRUE(f.view->IsTracking());
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3703.0");
  EXPECT_EQ(StringsStartingWith(g, "指标二：")[0].text, "指标二：797");
  const std::vector<Call> cross = Lines(g, views::kCrosshairGrey);
  ASSERT_EQ(cross.size(), 2u);
  // The horizontal hair ends at 997, one short of the panel's 998-pixel width.
  EXPECT_EQ(cross[0].x2, 997);
  const std::vector<Call> dots = Ellipses(g, 5);
  // Three dots: the futures main, then indicator two's main and its strength.
  ASSERT_EQ(dots.size(), 3u);
  const charts::ChartPanel& indicator = f.view->Chart().panels[1];
  EXPECT_EQ(dots[1].y, charts::ValueY(indicator, 797.0) - 2);
  EXPECT_EQ(dots[2].y, charts::ValueY(indicator, 5.0) - 2);
  // The tip reads 09:33 because slot 3 is three minutes after 09:30.
  EXPECT_EQ(StringsStartingWith(g, "09:33").size(), 1u);
}

TEST(ViewGraph2Test, ADragMovesNothingAndItsEndTogglesTracking) {
  Fixture f(1);
  SendMouse(*f.view, QEvent::MouseButtonPress, QPoint(300, 300));
  // The moves hold the button, yet with no comment column there is nothing to scroll.
  SendMouse(*f.view, QEvent::MouseMove, QPoint(300, 100), true);
  SendMouse(*f.view, QEvent::MouseMove, QPoint(300, 500), true);
  EXPECT_EQ(f.view->ScrollOffset(), 0);
  // The release still counts as a click, so tracking turns on.
  SendMouse(*f.view, QEvent::MouseButtonRelease, QPoint(300, 500));
  EXPECT_TRUE(f.view->IsTracking());
}

}  // namespace

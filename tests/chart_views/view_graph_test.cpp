// The futures chart view: routing, heartbeat, comments and their chime, the
// comment column, tracking and the overlay, legends, the view without data,
// signal files, and packets posted to a view that is gone. Assertions are on
// the recorded drawing (synthetic text metrics, see RecordingGraphics).
#include "charts/views/view_graph.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charts/chart_renderer.h"
#include "charts/views/view_drawing.h"
#include "client/packet_window_list.h"
#include "ui/notify_target.h"
#include "view_test_support.h"

namespace {

using namespace viewtest;

constexpr int kWidth = 1000;
constexpr int kHeight = 600;
// Panel 0 spans 820 pixels: slot c lies at x = 55 + c * 765 / 240.
int XOfSlot(int c) { return 55 + (c * 765 + 239) / 240; }

struct Fixture {
  client::PacketWindowList windows;
  std::unique_ptr<CViewGraph> view;
  FakeEnvironment* env = nullptr;

  explicit Fixture(const std::string& name) {
    view = std::make_unique<CViewGraph>(windows);
    env = &UseFake(*view);
    view->SetSignalDirectory(TestDirectory(name));
    view->resize(kWidth, kHeight);
    view->RenderFrame();
  }
  Minute Sample(int i) const {
    return Minute{3700.0 + i, 10.0 + i, 1200.0 + 2 * i, 5.0 + i, 800.0 - i, 7.0 - i, 2500.0 + 3 * i, 9.0 + 0.5 * i};
  }
  void FillMinutes(int count) {
    for (int i = 0; i < count; ++i) DeliverMinute(*view, i, Sample(i));
  }
};

TEST(ViewGraphTest, AddsItselfToThePacketListAndLeavesIt) {
  client::PacketWindowList windows;
  {
    CViewGraph view(windows);
    EXPECT_TRUE(windows.Contains(&view));
    // Forwarded packets reach it (and the list releases them).
    windows.Forward(protocol::ResUpdateRecord::kId, Record(0, 0, 9, 30, 3700.0));
    EXPECT_DOUBLE_EQ(view.Chart().panels[0].main[0].value, 3700.0);
  }
  EXPECT_EQ(windows.Size(), 0u);
}

TEST(ViewGraphTest, RoutesEveryCodeToItsPanelAndSeries) {
  Fixture f("routing");
  struct Route {
    int code, panel;
    bool strength;
  };
  const Route routes[] = {{0, 0, false}, {1, 1, false}, {2, 1, true}, {3, 2, false},
                          {4, 2, true},  {5, 3, false}, {6, 3, true}, {7, 0, true}};
  int delivered = 0;
  for (const Route& r : routes) {
    SCOPED_TRACE(r.code);
    f.view->RenderFrame();
    ASSERT_FALSE(f.view->IsDirty());
    Deliver(*f.view, Record(r.code, 3, 9, 33, 100.0 + r.code));
    ++delivered;
    EXPECT_TRUE(f.view->IsDirty());
    const charts::ChartPanel& p = f.view->Chart().panels[r.panel];
    const charts::ChartSlot& slot = r.strength ? p.strength[3] : p.main[3];
    EXPECT_DOUBLE_EQ(slot.value, 100.0 + r.code);
    EXPECT_EQ(slot.hour, 9);
    EXPECT_EQ(slot.minute, 33);
    // Exactly one more series holds slot 3.
    int filled = 0;
    for (const charts::ChartPanel& panel : f.view->Chart().panels)
      filled += panel.main[3].IsFilled() + panel.strength[3].IsFilled();
    EXPECT_EQ(filled, delivered);
  }
  // Each code filled exactly its own series once: no series holds a foreign value.
  const auto& p = f.view->Chart().panels;
  EXPECT_DOUBLE_EQ(p[0].main[3].value, 100.0);
  EXPECT_DOUBLE_EQ(p[0].strength[3].value, 107.0);
  EXPECT_DOUBLE_EQ(p[1].main[3].value, 101.0);
  EXPECT_DOUBLE_EQ(p[1].strength[3].value, 102.0);
  EXPECT_DOUBLE_EQ(p[2].main[3].value, 103.0);
  EXPECT_DOUBLE_EQ(p[2].strength[3].value, 104.0);
  EXPECT_DOUBLE_EQ(p[3].main[3].value, 105.0);
  EXPECT_DOUBLE_EQ(p[3].strength[3].value, 106.0);
  // A packet whose id is not the one given is not read.
  {
    std::unique_ptr<protocol::ResUpdateRecord> record(Record(0, 5, 9, 35, 1.0));
    f.view->OnLogicPacket(protocol::ResBroadcastMsg::kId, record.get());
    EXPECT_TRUE(f.view->Comments().empty());
    std::unique_ptr<protocol::ResBroadcastMsg> comment(Comment("x"));
    f.view->OnLogicPacket(protocol::ResUpdateRecord::kId, comment.get());
    EXPECT_FALSE(f.view->Chart().panels[0].main[5].IsFilled());
  }
  // Codes and indices without a place change nothing.
  Deliver(*f.view, Record(8, 4, 9, 34, 1.0));
  Deliver(*f.view, Record(0, 241, 9, 34, 1.0));
  for (const charts::ChartPanel& panel : p) {
    EXPECT_FALSE(panel.main[4].IsFilled());
    EXPECT_FALSE(panel.strength[4].IsFilled());
  }
}

TEST(ViewGraphTest, NewDayEmptiesCommentsAndPanels) {
  Fixture f("newday");
  f.FillMinutes(3);
  Deliver(*f.view, Comment("早盘"));
  f.view->RenderFrame();
  Deliver(*f.view, protocol::ResClearYestoday::Create());
  EXPECT_TRUE(f.view->IsDirty());
  EXPECT_TRUE(f.view->Comments().empty());
  for (const charts::ChartPanel& p : f.view->Chart().panels) EXPECT_EQ(charts::ChartPanel::LastFilledIndex(p.main), -1);
}

// ---- Heartbeat

TEST(ViewGraphTest, HeartbeatPingsEverySecondAndClosesAtTheFirstTickPast9500ms) {
  Fixture f("heartbeat");
  const std::uint64_t start = f.env->nowMs;
  for (int s = 0; s <= 9; ++s) {
    f.env->nowMs = start + 1000u * s;
    f.view->HeartbeatTick();
    EXPECT_EQ(f.env->sent.size(), static_cast<std::size_t>(s + 1)) << "second " << s;
  }
  EXPECT_EQ(f.view->PingStartMs(), start);
  EXPECT_EQ(f.env->closes, 0);
  f.env->nowMs = start + 10000;
  f.view->HeartbeatTick();
  EXPECT_EQ(f.env->closes, 1);
  EXPECT_EQ(f.env->sent.size(), 10u);
  EXPECT_FALSE(f.view->HeartbeatRunning());
  for (std::uint16_t id : f.env->sent) EXPECT_EQ(id, protocol::ReqPing::kId);
  // Stopped for good, even when a connection is there again.
  f.env->connected = true;
  for (int s = 11; s < 15; ++s) {
    f.env->nowMs = start + 1000u * s;
    f.view->HeartbeatTick();
  }
  EXPECT_EQ(f.env->sent.size(), 10u);
  EXPECT_EQ(f.env->closes, 1);
}

TEST(ViewGraphTest, HeartbeatLimitIsMoreThan9500ms) {
  struct Case {
    std::uint64_t elapsed;
    bool closes;
  };
  for (const Case c : {Case{9500, false}, Case{9501, true}}) {
    Fixture f("heartbeat_limit");
    const std::uint64_t start = f.env->nowMs;
    f.view->HeartbeatTick();
    f.env->nowMs = start + c.elapsed;
    f.view->HeartbeatTick();
    EXPECT_EQ(f.env->closes, c.closes ? 1 : 0) << c.elapsed;
    EXPECT_EQ(f.env->sent.size(), c.closes ? 1u : 2u) << c.elapsed;
  }
}

TEST(ViewGraphTest, AnAnswerBetweenTicksStartsANewMeasurement) {
  Fixture f("heartbeat_answer");
  const std::uint64_t start = f.env->nowMs;
  // Answers every four seconds: never closed.
  for (int s = 0; s <= 40; ++s) {
    f.env->nowMs = start + 1000u * s;
    f.view->HeartbeatTick();
    if (s % 4 == 3) Deliver(*f.view, protocol::ResPing::Create());
  }
  EXPECT_EQ(f.env->closes, 0);
  EXPECT_EQ(f.env->sent.size(), 41u);
  // The answer after the tick at 40 s never comes: the measurement began at
  // the tick after the last answer (40 s), so the close comes at 50 s.
  for (int s = 41; s <= 50; ++s) {
    f.env->nowMs = start + 1000u * s;
    f.view->HeartbeatTick();
    EXPECT_EQ(f.env->closes, s == 50 ? 1 : 0) << s;
  }
}

TEST(ViewGraphTest, HeartbeatSendsNothingWhileDisconnected) {
  Fixture f("heartbeat_offline");
  f.env->connected = false;
  for (int s = 0; s < 20; ++s) {
    f.env->nowMs += 1000;
    f.view->HeartbeatTick();
  }
  EXPECT_TRUE(f.env->sent.empty());
  EXPECT_EQ(f.env->closes, 0);
  EXPECT_FALSE(f.view->PingStartMs().has_value());
}

// ---- Comments

TEST(ViewGraphTest, CommentsInOneSecondAppendEachAndChimeOnce) {
  Fixture f("chime");
  Deliver(*f.view, Comment("10:31\n指标一走弱"));
  Deliver(*f.view, Comment("第二条"));
  ASSERT_EQ(f.view->Comments().size(), 2u);
  EXPECT_EQ(f.view->Comments()[0], QStringLiteral("10:31\n指标一走弱"));
  EXPECT_EQ(f.view->Comments()[1], QStringLiteral("第二条"));
  EXPECT_EQ(f.env->sounds, 1);
  f.env->seconds += 1;
  Deliver(*f.view, Comment("第三条"));
  EXPECT_EQ(f.env->sounds, 2);
  EXPECT_TRUE(f.view->IsDirty());
}

// "10:31", a line break, 30 Chinese characters (12 pixels each): the time is
// the heading in white, then the text in red in lines of 14 characters, the
// character that passed 165 pixels ending each line.
TEST(ViewGraphTest, CommentHeadingIsWhiteAndTheTextRedAndWrapped) {
  Fixture f("comment_wrap");
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i % 2 == 0) ? "涨" : "跌";
  Deliver(*f.view, Comment("10:31\n" + text));
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  const float textX = kWidth - 175;
  std::vector<Call> commentStrings;
  for (const Call& c : g.Of(Kind::kDrawString))
    if (c.textX == textX) commentStrings.push_back(c);
  ASSERT_EQ(commentStrings.size(), 4u);
  EXPECT_EQ(commentStrings[0].text, "10:31");
  EXPECT_EQ(commentStrings[0].color, views::kWhite);
  EXPECT_EQ(commentStrings[0].textY, 64.0f);
  const std::string line14 = text.substr(0, 14 * 3);
  EXPECT_EQ(commentStrings[1].text, line14);
  EXPECT_EQ(commentStrings[1].color, views::kCommentRed);
  EXPECT_EQ(commentStrings[1].textY, 79.0f);  // 64 + one line of 15 pixels
  EXPECT_EQ(commentStrings[2].text, text.substr(14 * 3, 14 * 3));
  EXPECT_EQ(commentStrings[2].textY, 94.0f);
  EXPECT_EQ(commentStrings[3].text, text.substr(28 * 3));
  EXPECT_EQ(commentStrings[3].textY, 109.0f);
  for (std::size_t i = 1; i < commentStrings.size(); ++i) EXPECT_EQ(commentStrings[i].color, views::kCommentRed);
}

TEST(ViewGraphTest, CommentWithoutLineBreakShowsItsFirstLineTwice) {
  Fixture f("comment_plain");
  Deliver(*f.view, Comment("older"));
  Deliver(*f.view, Comment("注意风险"));
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  std::vector<Call> commentStrings;
  for (const Call& c : g.Of(Kind::kDrawString))
    if (c.textX == kWidth - 175) commentStrings.push_back(c);
  ASSERT_EQ(commentStrings.size(), 4u);
  // Newest first: white then red, the same text; a 12-pixel gap before the next.
  EXPECT_EQ(commentStrings[0].text, "注意风险");
  EXPECT_EQ(commentStrings[0].color, views::kWhite);
  EXPECT_EQ(commentStrings[1].text, "注意风险");
  EXPECT_EQ(commentStrings[1].color, views::kCommentRed);
  EXPECT_EQ(commentStrings[1].textY, 79.0f);
  EXPECT_EQ(commentStrings[2].text, "older");
  EXPECT_EQ(commentStrings[2].textY, 64.0f + 15 + 15 + 12);
}

// Wrapping measures the comment piece by piece, each piece as its own UTF-8:
// one, two and three byte characters, a surrogate pair, a lone surrogate,
// short and long (wrapped) comments.
TEST(ViewDrawingTest, WrapMeasuresEachPieceAsItsOwnUtf8) {
  const QString cases[] = {
      QString(),
      QStringLiteral("a"),
      QStringLiteral("10:31\n") + QString(40, QChar(0x6DA8)),
      QStringLiteral("price ") + QString(30, QChar(0x00E9)) + QStringLiteral(" 涨跌 ") + QString(20, QChar('x')),
      QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("涨") + QString(30, QChar('y')),
      QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high, then ") + QString(30, QChar(0x4E2D)),
  };
  for (const QString& comment : cases) {
    ui::RecordingGraphics g;
    const std::vector<QString> lines = views::WrapComment(g, comment);
    // The pieces as measured one character (a surrogate pair counting as one)
    // more each time, starting again after each line.
    std::vector<std::string> expected;
    qsizetype start = 0;
    qsizetype end = 0;
    std::size_t line = 0;
    while (end < comment.size()) {
      const bool pair = comment[end].isHighSurrogate() && end + 1 < comment.size() && comment[end + 1].isLowSurrogate();
      end += pair ? 2 : 1;
      expected.push_back(comment.mid(start, end - start).toStdString());
      if (line + 1 < lines.size() && lines[line] == comment.mid(start, end - start)) {
        ++line;
        start = end;
      }
    }
    std::vector<std::string> measured;
    for (const Call& c : g.Of(Kind::kMeasureString)) measured.push_back(c.text);
    EXPECT_EQ(measured, expected) << comment.toStdString();
    QString joined;
    for (const QString& l : lines) joined += l;
    EXPECT_EQ(joined, comment);
  }
}

TEST(ViewDrawingTest, FormatFixedWritesWhatPrintfWrites) {
  // The views' formats, then formats that go through Format.
  const char* formats[] = {"股指期货：%.1f", "指标一：%.0f", "力度：%.3f", "%.9f", "%.1f%%", "a%%b%.1f", "%5.1f", "%.2e"};
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, -0.0, 0.05, 0.25, 2.5, -2.5, 3712.45, 1e15 + 0.5, -1e300,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), inf, -inf,
                           std::nan(""), -std::nan("")};
  for (const char* format : formats)
    for (double value : values)
      EXPECT_EQ(views::FormatFixed(format, value), views::Format(format, value)) << format << " " << value;
}

TEST(ViewGraphTest, DraggingScrollsTheCommentsOnlyWhenThereIsMoreToSee) {
  Fixture f("drag");
  const QPoint at(kWidth - 90, 300);
  // One comment: nothing below, nothing above: a drag moves nothing.
  Deliver(*f.view, Comment("唯一"));
  f.view->RenderFrame();
  EXPECT_FALSE(f.view->MoreBelow());
  SendMouse(*f.view, QEvent::MouseButtonPress, at);
  SendMouse(*f.view, QEvent::MouseMove, at - QPoint(0, 50), true);
  EXPECT_EQ(f.view->ScrollOffset(), 0);
  SendMouse(*f.view, QEvent::MouseButtonRelease, at - QPoint(0, 50));
  EXPECT_TRUE(f.view->IsTracking());  // the end of a drag is a click too
  Click(*f.view, at);
  EXPECT_FALSE(f.view->IsTracking());

  // Enough comments to pass the band (520 pixels): dragging up shows older ones.
  for (int i = 0; i < 40; ++i) Deliver(*f.view, Comment("第" + std::to_string(i) + "条"));
  f.view->RenderFrame();
  EXPECT_TRUE(f.view->MoreBelow());
  EXPECT_FALSE(f.view->MoreAbove());
  SendMouse(*f.view, QEvent::MouseButtonPress, at);
  SendMouse(*f.view, QEvent::MouseMove, at - QPoint(0, 30), true);
  EXPECT_EQ(f.view->ScrollOffset(), 30);
  EXPECT_TRUE(f.view->IsDirty());
  f.view->RenderFrame();
  EXPECT_TRUE(f.view->MoreAbove());
  // Dragging down brings the newest back, but never past the top.
  SendMouse(*f.view, QEvent::MouseMove, at + QPoint(0, 100), true);
  EXPECT_EQ(f.view->ScrollOffset(), 0);
  f.view->RenderFrame();
  EXPECT_FALSE(f.view->MoreAbove());
  SendMouse(*f.view, QEvent::MouseMove, at + QPoint(0, 150), true);
  EXPECT_EQ(f.view->ScrollOffset(), 0);
  SendMouse(*f.view, QEvent::MouseButtonRelease, at + QPoint(0, 150));
}

// Scrolling moves every comment line by exactly the offset, whether or not
// the lines above it were drawn (a heading above the band still takes its
// own height).
TEST(ViewGraphTest, ScrollingMovesEveryCommentLineByTheOffset) {
  Fixture f("scroll_layout");
  for (int i = 0; i < 30; ++i) Deliver(*f.view, Comment("10:" + std::to_string(10 + i) + "\n第" + std::to_string(i) + "条\n第二行"));
  const auto commentYs = [&](const ui::RecordingGraphics& g) {
    std::map<std::string, std::vector<float>> ys;
    for (const Call& c : g.Of(Kind::kDrawString))
      if (c.textX == kWidth - 175) ys[c.text].push_back(c.textY);
    return ys;
  };
  const auto before = commentYs(RecordFrame(*f.view));
  const QPoint at(kWidth - 90, 300);
  SendMouse(*f.view, QEvent::MouseButtonPress, at);
  SendMouse(*f.view, QEvent::MouseMove, at - QPoint(0, 20), true);
  ASSERT_EQ(f.view->ScrollOffset(), 20);
  const auto after = commentYs(RecordFrame(*f.view));
  SendMouse(*f.view, QEvent::MouseButtonRelease, at - QPoint(0, 20));
  // "10:39" heads the newest comment: 64 before, above the band after.
  EXPECT_EQ(before.at("10:39").front(), 64.0f);
  EXPECT_EQ(after.count("10:39"), 0u);
  int compared = 0;
  for (const auto& [text, ys] : after) {
    const auto it = before.find(text);
    if (it == before.end() || it->second.size() != ys.size()) continue;
    for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_EQ(ys[i], it->second[i] - 20.0f) << text;
    ++compared;
  }
  EXPECT_GT(compared, 5);
}

// ---- Tracking, overlay and legends

TEST(ViewGraphTest, ClickTogglesTrackingAndTheLegendsFollowTheCursorMinute) {
  Fixture f("tracking");
  f.FillMinutes(10);
  const QPoint at(XOfSlot(4), 100);
  SendMouse(*f.view, QEvent::MouseMove, at);
  // Not tracking: the legends show the last minute, no overlay.
  ui::RecordingGraphics g = RecordFrame(*f.view);
  ASSERT_EQ(StringsStartingWith(g, "股指期货：").size(), 1u);
  EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3709.0");
  EXPECT_TRUE(Lines(g, views::kCrosshairGrey).empty());

  Click(*f.view, at);
  ASSERT_TRUE(f.view->IsTracking());
  g = RecordFrame(*f.view);
  EXPECT_TRUE(f.view->OverlayShown());
  EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3704.0");
  EXPECT_EQ(StringsStartingWith(g, "指标一：")[0].text, "指标一：1208");
  EXPECT_EQ(StringsStartingWith(g, "指标二：")[0].text, "指标二：796");
  // Crosshair: horizontal across panel 0's plot, vertical down to H - 18.
  const std::vector<Call> cross = Lines(g, views::kCrosshairGrey);
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_EQ(std::vector<int>({cross[0].x, cross[0].y, cross[0].x2, cross[0].y2}),
            std::vector<int>({56, at.y(), 819, at.y()}));
  EXPECT_EQ(std::vector<int>({cross[1].x, cross[1].y, cross[1].x2, cross[1].y2}),
            std::vector<int>({at.x(), 1, at.x(), kHeight - 18}));
  // Dots: main values of four panels, strength values of panels 1 to 3.
  const std::vector<Call> dots = Ellipses(g, 5);
  ASSERT_EQ(dots.size(), 7u);
  const charts::ChartPanel& p0 = f.view->Chart().panels[0];
  EXPECT_EQ(dots[0].x, charts::SlotX(p0, 4) - 1);
  EXPECT_EQ(dots[0].y, charts::ValueY(p0, 3704.0) - 2);
  EXPECT_EQ(dots[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(dots[1].color, 0xFFFFFF00u);  // indicator 1 main, then its strength
  EXPECT_EQ(dots[2].color, 0xFFFFFFFFu);
  // Time tip below right of the cursor.
  const std::vector<Call> tip = StringsStartingWith(g, "09:34");
  ASSERT_EQ(tip.size(), 1u);
  EXPECT_EQ(tip[0].textX, at.x() + 11.0f);
  EXPECT_EQ(tip[0].textY, at.y() + 11.0f);
  bool tipFill = false;
  for (const Call& c : g.Of(Kind::kFillRectangle))
    tipFill |= c.color == views::kTimeTipFill && c.x == at.x() + 11 && c.width == 37 && c.height == 14;
  EXPECT_TRUE(tipFill);
  // The back buffer stays without the overlay; what is shown is a copy.
  EXPECT_NE(&f.view->ShownImage(), &f.view->BackBuffer());

  Click(*f.view, at);
  EXPECT_FALSE(f.view->IsTracking());
  g = RecordFrame(*f.view);
  EXPECT_FALSE(f.view->OverlayShown());
  EXPECT_TRUE(Lines(g, views::kCrosshairGrey).empty());
  EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3709.0");
}

TEST(ViewGraphTest, RightOfTheLastMinuteOnlyTheCrosshairIsDrawn) {
  Fixture f("tracking_right");
  f.FillMinutes(10);
  const QPoint at(XOfSlot(100), 200);
  Click(*f.view, at);
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  EXPECT_EQ(StringsStartingWith(g, "股指期货：")[0].text, "股指期货：3709.0");
  EXPECT_EQ(StringsStartingWith(g, "指标三：")[0].text, "指标三：2527");
  EXPECT_EQ(Lines(g, views::kCrosshairGrey).size(), 2u);
  EXPECT_TRUE(Ellipses(g, 5).empty());
  EXPECT_TRUE(StringsStartingWith(g, "09:").empty());
  // Over the comment column there is no overlay at all.
  SendMouse(*f.view, QEvent::MouseMove, QPoint(kWidth - 50, 200));
  const ui::RecordingGraphics g2 = RecordFrame(*f.view);
  EXPECT_TRUE(Lines(g2, views::kCrosshairGrey).empty());
  EXPECT_FALSE(f.view->OverlayShown());
}

TEST(ViewGraphTest, OneFilledMinuteGivesStrengthTextOnlyToPanelsTwoAndThree) {
  Fixture f("one_minute");
  f.FillMinutes(1);
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  const std::vector<Call> strengths = StringsStartingWith(g, "力度：");
  ASSERT_EQ(strengths.size(), 2u);
  const auto& p = f.view->Chart().panels;
  EXPECT_EQ(strengths[0].text, "力度：7.000↑");
  EXPECT_EQ(strengths[0].textY, p[2].rect.y + 2.0f);
  EXPECT_EQ(strengths[0].textX, 235.0f);
  EXPECT_EQ(strengths[1].text, "力度：9.000↑");
  EXPECT_EQ(strengths[1].textY, p[3].rect.y + 2.0f);
  EXPECT_EQ(StringsStartingWith(g, "股指期货：").size(), 1u);
  EXPECT_EQ(StringsStartingWith(g, "指标一：").size(), 1u);
}

TEST(ViewGraphTest, StrengthArrowsFollowTheirSeriesAndPanelZeroFollowsIndicatorOne) {
  Fixture f("arrows");
  // Futures strength falls, indicator 1 strength rises: panel 0 shows "↑".
  DeliverMinute(*f.view, 0, Minute{3700, 20, 1200, 5, 800, 9, 2500, 3});
  DeliverMinute(*f.view, 1, Minute{3701, 10, 1201, 6, 801, 8, 2501, 3});
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  const std::vector<Call> strengths = StringsStartingWith(g, "力度：");
  ASSERT_EQ(strengths.size(), 4u);
  EXPECT_EQ(strengths[0].text, "力度：10.000↑");
  EXPECT_EQ(strengths[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(strengths[1].text, "力度：6.000↑");
  EXPECT_EQ(strengths[2].text, "力度：8.000↓");
  EXPECT_EQ(strengths[3].text, "力度：3.000↓");  // equal counts as a fall
}

// ---- No data, signal files

TEST(ViewGraphTest, WithoutDataPanelsHaveFramesAndScalesOnlyAndFilesTheHeader) {
  Fixture f("no_data");
  f.view->Invalidate();
  const ui::RecordingGraphics g = RecordFrame(*f.view);
  const std::vector<Call> fills = g.Of(Kind::kFillRectangle);
  ASSERT_GE(fills.size(), 5u);
  EXPECT_EQ(std::vector<int>({fills[0].x, fills[0].y, fills[0].width, fills[0].height}),
            std::vector<int>({0, 0, kWidth, kHeight}));
  EXPECT_EQ(fills[0].color, views::kBlack);
  EXPECT_EQ(Lines(g, charts::kFrameColor).size(), 16u);
  const std::vector<Call> strings = g.Of(Kind::kDrawString);
  // Six "0" labels per panel, then the title and the subtitle; nothing else.
  ASSERT_EQ(strings.size(), 26u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(strings[i].text, "0");
  EXPECT_EQ(strings[24].text, "专家点评");
  EXPECT_EQ(strings[24].font.pixelSize, 24.0f);
  EXPECT_EQ(strings[24].font.weight, ui::kWeightBold);
  EXPECT_EQ(strings[24].textX, 820 + (180 - 96) * 0.5f);
  EXPECT_EQ(strings[24].textY, 15.0f);
  EXPECT_EQ(strings[25].text, "专家意见，仅供参考");
  EXPECT_EQ(strings[25].color, views::kSubtitleMagenta);
  EXPECT_EQ(strings[25].textX, 820 + (180 - 108) * 0.5f);
  EXPECT_EQ(strings[25].textY, 42.0f);
  const std::vector<Call> separator = Lines(g, views::kSeparatorRed);
  ASSERT_EQ(separator.size(), 1u);
  EXPECT_EQ(separator[0].pen.width, 3.0f);
  EXPECT_EQ(std::vector<int>({separator[0].x, separator[0].y, separator[0].x2, separator[0].y2}),
            std::vector<int>({820, 60, kWidth, 60}));
  // "时间 " in GBK, CR LF.
  for (const char* name : charts::kSignalFileNames) {
    std::ifstream in(f.view->SignalDirectory() / std::filesystem::u8path(name), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "\xCA\xB1\xBC\xE4 \r\n") << name;
  }
}

TEST(ViewGraphTest, ContentIsRedrawnOnlyWhenChangedOrTracking) {
  Fixture f("redraw");
  f.FillMinutes(2);
  EXPECT_FALSE(RecordFrame(*f.view).calls.empty());
  EXPECT_TRUE(RecordFrame(*f.view).calls.empty());
  Click(*f.view, QPoint(XOfSlot(1), 50));
  EXPECT_FALSE(RecordFrame(*f.view).calls.empty());
  EXPECT_FALSE(RecordFrame(*f.view).calls.empty());
}

TEST(ViewGraphTest, ResizeLaysOutTheBandAndDrawsAFrameAtOnce) {
  Fixture f("resize");
  f.view->resize(1200, 700);
  QResizeEvent event(QSize(1200, 700), QSize(kWidth, kHeight));
  QCoreApplication::sendEvent(f.view.get(), &event);
  EXPECT_EQ(f.view->CommentBandLimit(), 620);
  EXPECT_EQ(f.view->Chart().panels[3].rect, (charts::PanelRect{0, 3 * 171, 1020, 170}));
  EXPECT_FALSE(f.view->IsDirty());
  EXPECT_EQ(f.view->BackBuffer().size(), QSize(1200, 700));
}

TEST(ViewGraphTest, SignalFilesFollowEveryContentRedraw) {
  Fixture f("signals");
  f.FillMinutes(3);
  f.view->RenderFrame();
  std::ifstream in(f.view->SignalDirectory() / std::filesystem::u8path(charts::kSignalFileNames[0]), std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("2015-03-03 09:30:00       0\r\n"), std::string::npos) << content;
  EXPECT_NE(content.find("2015-03-03 09:32:00       0\r\n"), std::string::npos) << content;
}

// The back buffer's painter keeps fonts, text sizes and wrapped comments from
// frame to frame; a view that went through many frames (and a new day that
// puts other comments at the same places) paints what a fresh view paints.
TEST(ViewGraphTest, PictureAfterManyFramesEqualsAFreshViewsPicture) {
  const std::string longText = "多单持有，注意3700点位附近的压力，回落可加仓，空单观望为主";
  Fixture used("picture_used");
  used.FillMinutes(30);
  for (int i = 0; i < 12; ++i) {
    Deliver(*used.view, Comment("10:" + std::to_string(10 + i) + "\n" + longText));
    used.view->RenderFrame();
  }
  Deliver(*used.view, protocol::ResClearYestoday::Create());
  used.view->RenderFrame();
  Fixture fresh("picture_fresh");
  for (Fixture* f : {&used, &fresh}) {
    f->FillMinutes(20);
    for (int i = 0; i < 8; ++i) Deliver(*f->view, Comment(i % 2 == 0 ? "第" + std::to_string(i) + "条" : longText + "。"));
    f->view->RenderFrame();
  }
  ASSERT_FALSE(fresh.view->BackBuffer().isNull());
  EXPECT_TRUE(used.view->BackBuffer() == fresh.view->BackBuffer());
}

// The main window hides the views it does not show: such a view gives its
// pixels back but keeps analysing and writing the files, and paints the same
// picture as ever when it is shown again.
TEST(ViewGraphTest, AViewHiddenOnPurposeKeepsNoPixelsUntilShown) {
  Fixture hidden("hidden_view");
  Fixture kept("hidden_view_kept");
  ASSERT_FALSE(hidden.view->BackBuffer().isNull());
  hidden.view->hide();
  for (Fixture* f : {&hidden, &kept}) {
    f->FillMinutes(40);
    Deliver(*f->view, Comment("10:31\n指标一走弱"));
    f->view->RenderFrame();
  }
  EXPECT_TRUE(hidden.view->BackBuffer().isNull());
  EXPECT_FALSE(hidden.view->IsDirty());
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < charts::SLOT_COUNT; ++i)
      ASSERT_EQ(hidden.view->Chart().panels[k].main[i].mark, kept.view->Chart().panels[k].main[i].mark) << k << " " << i;
  for (const char* name : charts::kSignalFileNames) {
    const auto read = [name](const Fixture& f) {
      std::ifstream in(f.view->SignalDirectory() / std::filesystem::u8path(name), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(hidden), read(kept)) << name;
    EXPECT_NE(read(hidden).find("09:30:00"), std::string::npos) << name;
  }
  hidden.view->show();
  ASSERT_FALSE(hidden.view->BackBuffer().isNull());
  EXPECT_TRUE(hidden.view->BackBuffer() == kept.view->BackBuffer());
}

// ---- Packets posted to the view itself

TEST(ViewGraphTest, PostedPacketIsReadAndReleased) {
  client::PacketWindowList windows;
  CViewGraph view(windows);
  UseFake(view);
  ui::QtNotifyTarget target(&view);
  ASSERT_TRUE(target.Post(client::WM_LOGIC_PACKET, protocol::ResUpdateRecord::kId,
                          client::PacketToLParam(Record(0, 0, 9, 30, 3650.0))));
  QCoreApplication::sendPostedEvents(&view);
  EXPECT_DOUBLE_EQ(view.Chart().panels[0].main[0].value, 3650.0);
}

// The sanitizer build's leak check proves the pending packet is released.
TEST(ViewGraphTest, PacketPostedToAViewDestroyedBeforeDeliveryIsReleased) {
  client::PacketWindowList windows;
  auto view = std::make_unique<CViewGraph>(windows);
  UseFake(*view);
  ui::QtNotifyTarget target(view.get());
  ASSERT_TRUE(target.Post(client::WM_LOGIC_PACKET, protocol::ResBroadcastMsg::kId,
                          client::PacketToLParam(Comment("迟到的点评"))));
  view.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(windows.Size(), 0u);
  EXPECT_FALSE(target.Post(client::WM_LOGIC_DISCONNECTED, 0, 0));
}

}  // namespace

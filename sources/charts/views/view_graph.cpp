#include "charts/views/view_graph.h"

#include <QTimerEvent>
#include <cstring>

#include "charts/views/view_drawing.h"
#include "protocol/messages.h"
#include "zazadurad/packet.h"
#include "protocol/text_codec.h"

namespace {

// Legend of each panel: label format, whether the strength text starts at the
// first minute, and which strength series gives the arrow (panel 0's arrow
// follows indicator 1's strength, not the futures strength it shows).
constexpr const char* kLabelFormats[charts::FuturesChart::kPanelCount] = {"股指期货：%.1f", "指标一：%.0f",
                                                                         "指标二：%.0f", "指标三：%.0f"};
constexpr bool kStrengthFromFirstMinute[charts::FuturesChart::kPanelCount] = {false, false, true, true};

}  // namespace

CViewGraph::CViewGraph(client::PacketWindowList& windows, QWidget* parent)
    : views::ChartView(QSize(kTemplateWidth, kTemplateHeight), parent), windows_(windows) {
  windows_.AddPacketWindow(this);
  heartbeatTimer_ = startTimer(kHeartbeatMs, Qt::PreciseTimer);
}

CViewGraph::~CViewGraph() { windows_.RemovePacketWindow(this); }

void CViewGraph::StopTimers() {
  views::ChartView::StopTimers();
  if (heartbeatTimer_ != 0) killTimer(heartbeatTimer_);
  heartbeatTimer_ = 0;
}

void CViewGraph::timerEvent(QTimerEvent* event) {
  if (event->timerId() == heartbeatTimer_ && heartbeatTimer_ != 0) {
    HeartbeatTick();
    return;
  }
  views::ChartView::timerEvent(event);
}

void CViewGraph::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // The id says how to read the packet; one that does not match is not read.
  if (packet == nullptr || packet->id != id) return;
  switch (id) {
    case protocol::ResUpdateRecord::kId:
      MarkDirty();
      chart_.Store(*static_cast<const protocol::ResUpdateRecord*>(packet));
      break;
    case protocol::ResBroadcastMsg::kId: {
      MarkDirty();
      const auto* message = static_cast<const protocol::ResBroadcastMsg*>(packet);
      AddComment(message->text, sizeof message->text);
      break;
    }
    case protocol::ResClearYestoday::kId:
      MarkDirty();
      comments_.clear();
      chart_.ClearDay();
      break;
    case protocol::ResPing::kId:
      pingStartMs_.reset();
      break;
    default:
      break;
  }
}

void CViewGraph::AddComment(const char* text, std::size_t capacity) {
  const std::u16string utf16 = protocol::ToUtf16(std::string_view(text, strnlen(text, capacity)));
  comments_.push_back(QString::fromStdU16String(utf16));
  // Several comments within one second give one chime.
  const std::int64_t now = Environment().CalendarSeconds();
  if (now != lastSoundTime_) {
    lastSoundTime_ = now;
    Environment().PlayCommentSound();
  }
}

void CViewGraph::HeartbeatTick() {
  if (!heartbeatRunning_) return;
  views::ViewEnvironment& environment = Environment();
  if (!environment.IsConnected()) return;
  const std::uint64_t now = environment.MonotonicMs();
  if (!pingStartMs_) {
    pingStartMs_ = now;
    environment.SendIfConnected(protocol::ReqPing::Create());
    return;
  }
  if (now - *pingStartMs_ <= kPingTimeoutMs) {
    environment.SendIfConnected(protocol::ReqPing::Create());
    return;
  }
  // No answer for too long: the server is gone. Stop for good and close; the
  // socket manager reports the close to the logic object, which tells the
  // main window.
  heartbeatRunning_ = false;
  if (heartbeatTimer_ != 0) killTimer(heartbeatTimer_);
  heartbeatTimer_ = 0;
  environment.CloseServerConnection();
}

void CViewGraph::LayoutPanels(int width, int height) {
  commentBandLimit_ = height - views::kCommentBandReserve;
  chart_.Layout(width, height);
}

void CViewGraph::DrawContent(ui::Graphics& graphics, int width, int height) {
  graphics.FillRectangle(views::kBlack, 0, 0, width, height);
  chart_.DrawPanels(graphics);
  // The files follow the marks just computed (a file whose text did not
  // change is not rewritten).
  signalWriter_.Write(chart_.panels, Environment().Today(), signalDirectory_);

  const QPoint cursor = CursorPosition();
  const charts::ChartPanel& reference = chart_.panels[0];
  for (int k = 0; k < charts::FuturesChart::kPanelCount; ++k) {
    const charts::ChartPanel& panel = chart_.panels[k];
    const charts::Series& arrows = k == 0 ? chart_.panels[1].strength : panel.strength;
    const views::LegendStyle style{kLabelFormats[k], kStrengthFromFirstMinute[k], &arrows};
    views::DrawLegend(graphics, panel, style, views::LegendSlot(panel, reference, IsTracking(), cursor.x()));
  }

  const views::CommentScroll scroll =
      views::DrawCommentColumn(graphics, comments_, width, commentBandLimit_, ScrollOffset(),
                               PaintingBackBuffer() ? &wraps_ : nullptr);
  SetScrollFlags(scroll.moreAbove, scroll.moreBelow);
}

void CViewGraph::DrawCursorDots(ui::Graphics& graphics, int slot) {
  for (int k = 0; k < charts::FuturesChart::kPanelCount; ++k) {
    const charts::ChartPanel& panel = chart_.panels[k];
    views::DrawCursorDot(graphics, panel, panel.main, slot, panel.mainBrush);
    if (k >= 1) views::DrawCursorDot(graphics, panel, panel.strength, slot, panel.strengthBrush);
  }
}

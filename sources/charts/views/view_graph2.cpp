/*
 * Feeds price records and day resets into the indicator chart and draws it. Each accepted packet
 * marks the view dirty, then changes the chart. A redraw paints a black background, the two panels
 * and a legend on each. The cursor's minute for both legends is taken from the futures panel.
 * Broadcast messages and pings are ignored here, so this view has no comments and no heartbeat.
 */
#include "charts/views/view_graph2.h"

#include "charts/views/view_drawing.h"
#include "protocol/messages.h"
#include "zazadurad/packet.h"

namespace {

constexpr char kFuturesLabel[] = "股指期货：%.1f";
constexpr const char* kIndicatorLabels[3] = {"指标一：%.0f", "指标二：%.0f", "指标三：%.0f"};

// Numbers 1 to 3 map to indices 0 to 2, e.g. 3 reads kIndicatorLabels[2]; any other number falls
// back to index 0, so the array is never read out of range.
const char* IndicatorLabel(int indicatorNumber) {
  if (indicatorNumber < 1 || indicatorNumber > 3) return kIndicatorLabels[0];  // never filled, never shown
  return kIndicatorLabels[indicatorNumber - 1];
}

}  // namespace

CViewGraph2::CViewGraph2(int indicatorNumber, client::PacketWindowList& windows, QWidget* parent)
    : views::ChartView(QSize(kTemplateWidth, kTemplateHeight), parent), windows_(windows), chart_(indicatorNumber) {
  windows_.AddPacketWindow(this);
}

CViewGraph2::~CViewGraph2() { windows_.RemovePacketWindow(this); }

void CViewGraph2::OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) {
  // The id says how to read the packet; one that does not match is not read.
  if (packet == nullptr || packet->id != id) return;
  switch (id) {
    case protocol::ResUpdateRecord::kId:
      MarkDirty();
      chart_.Store(*static_cast<const protocol::ResUpdateRecord*>(packet));
      break;
    case protocol::ResClearYestoday::kId:
      MarkDirty();
      chart_.ClearDay();
      break;
    default:
      break;
  }
}

void CViewGraph2::LayoutPanels(int width, int height) { chart_.Layout(width, height); }

void CViewGraph2::DrawContent(ui::Graphics& graphics, int width, int height) {
  graphics.FillRectangle(views::kBlack, 0, 0, width, height);
  chart_.DrawPanels(graphics);

  const int cursorX = CursorPosition().x();
  const charts::ChartPanel& futures = chart_.panels[0];
  const charts::ChartPanel& indicator = chart_.panels[1];
  // The futures legend's arrow follows the indicator's strength.
  const views::LegendStyle futuresStyle{kFuturesLabel, false, &indicator.strength};
  // The futures panel is its own reference, so its legend follows the cursor only over its own
  // filled minutes.
  views::DrawLegend(graphics, futures, futuresStyle, views::LegendSlot(futures, futures, IsTracking(), cursorX));
  // The strength text starts at minute 0 for indicators 2 and 3 and at minute 1 for indicator 1,
  // as the futures chart view does.
  const views::LegendStyle indicatorStyle{IndicatorLabel(IndicatorNumber()), IndicatorNumber() != 1,
                                          &indicator.strength};
  views::DrawLegend(graphics, indicator, indicatorStyle, views::LegendSlot(indicator, futures, IsTracking(), cursorX));
}

// The futures panel gets only its price dot; the indicator panel gets one for its value and one
// for its strength.
void CViewGraph2::DrawCursorDots(ui::Graphics& graphics, int slot) {
  const charts::ChartPanel& futures = chart_.panels[0];
  const charts::ChartPanel& indicator = chart_.panels[1];
  views::DrawCursorDot(graphics, futures, futures.main, slot, futures.mainBrush);
  views::DrawCursorDot(graphics, indicator, indicator.main, slot, indicator.mainBrush);
  views::DrawCursorDot(graphics, indicator, indicator.strength, slot, indicator.strengthBrush);
}

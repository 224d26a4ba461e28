#pragma once
// CViewGraph2: an indicator view: the futures price (panel 0, the reference of
// the analysis) over one indicator (panel 1), both the full width of the view,
// with legends and the cursor overlay as in the futures chart view. It keeps
// its own copies of the series, writes no files and sends nothing.
//
// A new trading day (ResClearYestoday) empties both panels, as in the futures
// chart view, so yesterday's lines never stand beside today's.
//
// Ownership: adds itself to the packet window list it is given and removes
// itself in its destructor; the list must outlive the view.
//
// Threads: UI thread only (see ChartView for the Qt side).
#include <cstdint>

#include "charts/indicator_chart.h"
#include "charts/views/chart_view.h"

class CViewGraph2 final : public views::ChartView {
 public:
  static constexpr int kTemplateWidth = 447;  // dialog units of its template
  static constexpr int kTemplateHeight = 222;

  // indicatorNumber 1, 2 or 3.
  CViewGraph2(int indicatorNumber, client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CViewGraph2() override;
  CViewGraph2(const CViewGraph2&) = delete;
  CViewGraph2& operator=(const CViewGraph2&) = delete;

  // ResUpdateRecord (its own indicator's codes and the futures codes) and
  // ResClearYestoday.
  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

  int IndicatorNumber() const { return chart_.IndicatorNumber(); }
  charts::IndicatorChart& Chart() { return chart_; }
  const charts::IndicatorChart& Chart() const { return chart_; }

 protected:
  void LayoutPanels(int width, int height) override;
  void DrawContent(ui::Graphics& graphics, int width, int height) override;
  void DrawCursorDots(ui::Graphics& graphics, int slot) override;
  const charts::ChartPanel& ReferencePanel() const override { return chart_.panels[0]; }

 private:
  client::PacketWindowList& windows_;
  charts::IndicatorChart chart_;
};

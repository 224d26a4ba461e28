#pragma once
// IndicatorChart: the chart data of one indicator view without its window: two
// panels (0 futures, the reference of the analysis; 1 the indicator the view is
// numbered after) with their colours, the record routing, the layout and the
// content drawing. Indicator views write no signal files.
//
// Threads: owned by its user (the UI thread for the view); not synchronised.
#include <array>
#include <cstdint>

#include "charts/chart_panel.h"
#include "protocol/messages.h"
#include "ui/graphics.h"

namespace charts {

class IndicatorChart {
 public:
  static constexpr int kPanelCount = 2;

  // indicatorNumber 1, 2 or 3; other numbers keep only the futures records.
  explicit IndicatorChart(int indicatorNumber);

  int IndicatorNumber() const { return indicatorNumber_; }
  void Layout(int clientWidth, int clientHeight);
  // Codes 0 and 7 always, the codes of its own indicator only.
  bool Store(std::uint8_t code, const ChartSlot& slot);
  // A pushed record, through SlotFromRecord.
  bool Store(const protocol::ResUpdateRecord& record);
  void ClearDay();
  // Draws both panels against panel 0; refreshes the marks.
  void DrawPanels(ui::Graphics& graphics);
  // Refreshes the marks as DrawPanels does, without drawing.
  void Analyse();

  std::array<ChartPanel, kPanelCount> panels;

 private:
  int indicatorNumber_;
};

// Main colour of indicator 1, 2 or 3 in both kinds of view (white otherwise).
ui::Argb IndicatorColor(int indicatorNumber);

}  // namespace charts

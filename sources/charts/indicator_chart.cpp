/*
 * Holds the two panels of one indicator view: futures and the numbered indicator. Store keeps only
 * records that IndicatorViewRoute maps, and drawing or analysing marks both panels against the
 * futures panel 0.
 */
#include "charts/indicator_chart.h"

#include "charts/chart_analysis.h"
#include "charts/chart_record.h"
#include "charts/panel_setup.h"

namespace charts {

using namespace detail;

ui::Argb IndicatorColor(int indicatorNumber) {
  // A number outside 1 to 3 falls back to white, the strength colour, instead of indexing past the
  // three-entry table.
  if (indicatorNumber < 1 || indicatorNumber > 3) return kStrengthColor;
  return kIndicatorColors[indicatorNumber - 1];
}

IndicatorChart::IndicatorChart(int indicatorNumber) : indicatorNumber_(indicatorNumber) {
  SetUpFuturesPanel(panels[0]);
  SetUpIndicatorPanel(panels[1], indicatorNumber);
}

void IndicatorChart::Layout(int clientWidth, int clientHeight) {
  // Two bands one pixel apart after 20 reserved pixels: a client 420 high gives bands 200 high at
  // y 0 and 201, each 2 pixels narrower than the client.
  const int height = (clientHeight - 20) / 2;
  panels[0].rect = PanelRect{0, 0, clientWidth - 2, height};
  panels[1].rect = PanelRect{0, height + 1, clientWidth - 2, height};
}

bool IndicatorChart::Store(std::uint8_t code, const ChartSlot& slot) {
  return StoreRouted(panels, IndicatorViewRoute(code, indicatorNumber_), slot);
}

bool IndicatorChart::Store(const protocol::ResUpdateRecord& record) { return Store(record.series, SlotFromRecord(record)); }

void IndicatorChart::ClearDay() {
  for (ChartPanel& panel : panels) panel.Clear();
}

void IndicatorChart::DrawPanels(ui::Graphics& graphics) {
  DrawAgainstFirst(panels, graphics);
}

void IndicatorChart::Analyse() {
  AnalyseAgainstFirst(panels);
}

}  // namespace charts

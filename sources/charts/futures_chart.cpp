/*
 * Holds the four panels of the futures view. Store routes each record into one panel's main or
 * strength series, and DrawPanels or Analyse writes fresh marks against panel 0. WriteSignals
 * exports whatever marks the last of those two calls left.
 */
#include "charts/futures_chart.h"

#include "charts/chart_analysis.h"
#include "charts/chart_record.h"
#include "charts/panel_setup.h"

namespace charts {

using namespace detail;

FuturesChart::FuturesChart() {
  SetUpFuturesPanel(panels[0]);
  for (int k = 1; k < kPanelCount; ++k) SetUpIndicatorPanel(panels[k], k);
}

void FuturesChart::Layout(int clientWidth, int clientHeight) {
  const int width = clientWidth - kCommentColumnWidth;
  // Four equal bands one pixel apart, after setting aside 20 pixels: a client 420 high gives bands
  // 100 high at y 0, 101, 202 and 303.
  const int height = (clientHeight - 20) / 4;
  for (int k = 0; k < kPanelCount; ++k) panels[k].rect = PanelRect{0, k * (height + 1), width, height};
}

bool FuturesChart::Store(std::uint8_t code, const ChartSlot& slot) {
  return StoreRouted(panels, FuturesViewRoute(code), slot);
}

bool FuturesChart::Store(const protocol::ResUpdateRecord& record) { return Store(record.series, SlotFromRecord(record)); }

void FuturesChart::ClearDay() {
  for (ChartPanel& panel : panels) panel.Clear();
}

void FuturesChart::DrawPanels(ui::Graphics& graphics) {
  DrawAgainstFirst(panels, graphics);
}

void FuturesChart::Analyse() {
  AnalyseAgainstFirst(panels);
}

int FuturesChart::WriteSignals(const SignalDate& date, const std::filesystem::path& directory) const {
  return WriteSignalFiles(panels, date, directory);
}


}  // namespace charts

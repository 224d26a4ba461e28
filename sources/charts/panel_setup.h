#pragma once
// Shared set-up of the two chart models: panel colours and flags, storing a
// routed record, and drawing and analysing the panels against panel 0.
// Internal to the charts library.
//
// Free functions over panels owned by the caller (UI thread).
#include <array>
#include <cstddef>
#include <optional>

#include "charts/chart_analysis.h"
#include "charts/chart_panel.h"
#include "charts/chart_renderer.h"
#include "charts/indicator_chart.h"
#include "charts/series_code.h"

namespace charts {

namespace detail {

inline constexpr ui::Argb kFuturesColor = 0xFFFFFFFF;
inline constexpr ui::Argb kStrengthColor = 0xFFFFFFFF;
inline constexpr ui::Argb kIndicatorColors[3] = {0xFFFFFF00, 0xFF3E48CD, 0xFFFF00FF};

template <std::size_t N>
bool StoreRouted(std::array<ChartPanel, N>& panels, const std::optional<SeriesRoute>& route, const ChartSlot& slot) {
  if (!route || route->panel < 0 || route->panel >= static_cast<int>(N)) return false;
  if (slot.index < 0 || slot.index >= SLOT_COUNT) return false;
  ChartPanel& panel = panels[route->panel];
  if (route->strength) {
    panel.StoreStrength(slot);
  } else {
    panel.StoreMain(slot);
  }
  return true;
}

// Draws every panel against panel 0, the reference, whose rounds of swings
// are walked once for all of them; refreshes the marks.
template <std::size_t N>
void DrawAgainstFirst(std::array<ChartPanel, N>& panels, ui::Graphics& graphics) {
  const ReferenceRounds rounds = WalkReference(panels[0].main);
  for (ChartPanel& panel : panels) {
    const PanelAnalysis analysis = AnalysePanel(panel, panels[0], rounds);
    ApplyMarks(panel.main, analysis);
    DrawPanel(graphics, panel, analysis);
  }
}

// The marks DrawAgainstFirst refreshes, without drawing.
template <std::size_t N>
void AnalyseAgainstFirst(std::array<ChartPanel, N>& panels) {
  const ReferenceRounds rounds = WalkReference(panels[0].main);
  for (ChartPanel& panel : panels) ApplyMarks(panel.main, AnalysePanel(panel, panels[0], rounds));
}

inline void SetUpFuturesPanel(ChartPanel& panel) {
  panel.SetColors(kFuturesColor, kStrengthColor);
  // The futures strength is shown as a number in the legend only.
  panel.showMain = true;
  panel.showStrength = false;
}

inline void SetUpIndicatorPanel(ChartPanel& panel, int indicatorNumber) {
  panel.SetColors(IndicatorColor(indicatorNumber), kStrengthColor);
  panel.showMain = true;
  panel.showStrength = true;
}

}  // namespace detail

}  // namespace charts

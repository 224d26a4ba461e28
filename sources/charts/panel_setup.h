#pragma once
// Shared set-up of the two chart models: panel colours and flags, and storing
// a routed record. Internal to the charts library.
//
// Free functions over panels owned by the caller (UI thread).
#include <array>
#include <cstddef>
#include <optional>

#include "charts/chart_panel.h"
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

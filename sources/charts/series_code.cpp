#include "charts/series_code.h"

namespace charts {

std::optional<SeriesRoute> FuturesViewRoute(std::uint8_t code) {
  switch (static_cast<SeriesCode>(code)) {
    case SeriesCode::FuturesPrice: return SeriesRoute{0, false};
    case SeriesCode::Indicator1: return SeriesRoute{1, false};
    case SeriesCode::Indicator1Strength: return SeriesRoute{1, true};
    case SeriesCode::Indicator2: return SeriesRoute{2, false};
    case SeriesCode::Indicator2Strength: return SeriesRoute{2, true};
    case SeriesCode::Indicator3: return SeriesRoute{3, false};
    case SeriesCode::Indicator3Strength: return SeriesRoute{3, true};
    case SeriesCode::FuturesStrength: return SeriesRoute{0, true};
  }
  return std::nullopt;
}

std::optional<SeriesRoute> IndicatorViewRoute(std::uint8_t code, int indicatorNumber) {
  const std::optional<SeriesRoute> route = FuturesViewRoute(code);
  if (!route) return std::nullopt;
  // The futures panel is panel 0 in both views; an indicator view keeps only
  // the indicator whose number it bears, as its panel 1.
  if (route->panel == 0) return route;
  if (route->panel != indicatorNumber) return std::nullopt;
  return SeriesRoute{1, route->strength};
}

}  // namespace charts

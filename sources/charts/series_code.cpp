#include "charts/series_code.h"

namespace charts {

std::optional<SeriesRoute> FuturesViewRoute(std::uint8_t code) {
  const std::optional<SeriesCode> known = protocol::SeriesCodeFromWire(code);
  if (!known) return std::nullopt;
  switch (*known) {
    case SeriesCode::kFuturesPrice: return SeriesRoute{0, false};
    case SeriesCode::kIndicator1: return SeriesRoute{1, false};
    case SeriesCode::kIndicator1Strength: return SeriesRoute{1, true};
    case SeriesCode::kIndicator2: return SeriesRoute{2, false};
    case SeriesCode::kIndicator2Strength: return SeriesRoute{2, true};
    case SeriesCode::kIndicator3: return SeriesRoute{3, false};
    case SeriesCode::kIndicator3Strength: return SeriesRoute{3, true};
    case SeriesCode::kFuturesStrength: return SeriesRoute{0, true};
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

#pragma once
// SeriesCode: the eight series a pushed minute record can belong to, and where
// each of the two kinds of chart view stores them.
//
// Pure functions; any thread.
#include <cstdint>
#include <optional>

#include "protocol/series_code.h"

namespace charts {

using protocol::SeriesCode;
using protocol::kSeriesCodeCount;

// Where a record goes: the panel number within the view, and whether it is the
// panel's strength series (StoreStrength) or its main series (StoreMain).
struct SeriesRoute {
  int panel = 0;
  bool strength = false;
  bool operator==(const SeriesRoute&) const = default;
};

// The futures chart view: panel 0 futures, panels 1 to 3 indicators 1 to 3.
// No route for a code outside 0 to 7.
std::optional<SeriesRoute> FuturesViewRoute(std::uint8_t code);

// The indicator view numbered `indicatorNumber` (1 to 3): panel 0 futures,
// panel 1 its own indicator. Codes of the other indicators have no route.
std::optional<SeriesRoute> IndicatorViewRoute(std::uint8_t code, int indicatorNumber);

}  // namespace charts

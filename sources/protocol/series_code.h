#pragma once
// SeriesCode: the series a pushed minute record (ResUpdateRecord) belongs to.
// The server fills it in and the chart views route on it, so both take it from
// here.
#include <cstdint>

namespace protocol {

enum class SeriesCode : std::uint8_t {
  kFuturesPrice = 0,
  kIndicator1 = 1,
  kIndicator1Strength = 2,
  kIndicator2 = 3,
  kIndicator2Strength = 4,
  kIndicator3 = 5,
  kIndicator3Strength = 6,
  kFuturesStrength = 7,
};

inline constexpr int kSeriesCodeCount = 8;

}  // namespace protocol

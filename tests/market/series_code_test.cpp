// The market's series codes against the protocol's: the market library cannot
// link the protocol, so the two tables are kept in step here.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <utility>

#include "market/trading_day.h"
#include "protocol/series_code.h"

namespace {

using market::Series;
using protocol::SeriesCode;

// Each market series must map to the protocol code of the same meaning, and no two series may
// share a code.
TEST(MarketSeriesCode, EverySeriesTravelsUnderTheProtocolsCode) {
  const std::pair<Series, SeriesCode> expected[] = {
      {Series::kFutures, SeriesCode::kFuturesPrice},
      {Series::kFuturesStrength, SeriesCode::kFuturesStrength},
      {Series::kIndicator1, SeriesCode::kIndicator1},
      {Series::kIndicator1Strength, SeriesCode::kIndicator1Strength},
      {Series::kIndicator2, SeriesCode::kIndicator2},
      {Series::kIndicator2Strength, SeriesCode::kIndicator2Strength},
      {Series::kIndicator3, SeriesCode::kIndicator3},
      {Series::kIndicator3Strength, SeriesCode::kIndicator3Strength},
  };
  // Adding a series on either side without a row here fails to compile.
  static_assert(std::size(expected) == market::kSeriesCount);
  static_assert(market::kSeriesCount == protocol::kSeriesCodeCount);
  bool seen[protocol::kSeriesCodeCount] = {};
  for (const auto& [series, code] : expected) {
    const std::uint8_t wire = market::SeriesCode(series);
    EXPECT_EQ(wire, static_cast<std::uint8_t>(code)) << market::SeriesColumnName(series);
    // seen is indexed by the wire code, so the code must be in range before it is used as an index
    // below.
    ASSERT_LT(wire, protocol::kSeriesCodeCount) << market::SeriesColumnName(series);
    // A repeated code would let two series arrive under one code.
    EXPECT_FALSE(seen[wire]) << "code " << int{wire} << " used twice";
    seen[wire] = true;
  }
}

}  // namespace

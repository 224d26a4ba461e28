/*
 * Decodes each of the 256 wire bytes and checks that every byte naming a code encodes back to
 * itself, and that exactly kSeriesCodeCount bytes name one.
 */
#include "protocol/series_code.h"

#include <gtest/gtest.h>

namespace {

using protocol::SeriesCode;

TEST(SeriesCode, EveryByteNamesItsCodeOrNone) {
  int known = 0;
  for (int wire = 0; wire <= 255; ++wire) {
    const std::optional<SeriesCode> code = protocol::SeriesCodeFromWire(static_cast<std::uint8_t>(wire));
    if (!code) continue;
    ++known;
    EXPECT_EQ(protocol::ToWire(*code), wire);
  }
  EXPECT_EQ(known, protocol::kSeriesCodeCount);
  EXPECT_EQ(protocol::SeriesCodeFromWire(7), SeriesCode::kFuturesStrength);
  EXPECT_EQ(protocol::SeriesCodeFromWire(8), std::nullopt);
}

}  // namespace

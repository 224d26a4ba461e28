#pragma once
// The pushed minute record (ResUpdateRecord): how many minute slots a trading
// day has, and the series a record belongs to. The server, the market day,
// the charts and the load tool all take these from here.
//
// Constants and pure functions; any thread.
#include <cstdint>
#include <iterator>
#include <optional>

namespace protocol {

// Minute slots of a trading day, indices 0 to 240 (09:30 to 11:30, 13:01 to
// 15:00); a record's `index` names one.
inline constexpr int kSlotCount = 241;

// The `series` byte of a record.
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

inline constexpr SeriesCode kSeriesCodes[] = {
    SeriesCode::kFuturesPrice, SeriesCode::kIndicator1, SeriesCode::kIndicator1Strength,
    SeriesCode::kIndicator2,   SeriesCode::kIndicator2Strength, SeriesCode::kIndicator3,
    SeriesCode::kIndicator3Strength, SeriesCode::kFuturesStrength,
};
inline constexpr int kSeriesCodeCount = static_cast<int>(std::size(kSeriesCodes));

// The byte a code travels as.
constexpr std::uint8_t ToWire(SeriesCode code) { return static_cast<std::uint8_t>(code); }

// The code a received byte names; none for a byte no code has (a peer's
// record of an unknown series).
constexpr std::optional<SeriesCode> SeriesCodeFromWire(std::uint8_t wire) {
  for (const SeriesCode code : kSeriesCodes)
    if (ToWire(code) == wire) return code;
  return std::nullopt;
}

}  // namespace protocol

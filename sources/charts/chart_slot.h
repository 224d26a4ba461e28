#pragma once
// ChartSlot: the value of one series at one minute of the trading day, and the
// fixed-length series of such slots.
//
// The index, hour and minute are stored exactly as the server sends them; the
// chart never derives a slot from a time. A slot is empty while its hour is
// EMPTY_HOUR. The renderer writes its analysis result into `mark`.
//
// Plain values; owned by the panel that holds the series (UI thread).
#include <array>
#include <cstdint>

#include "protocol/series_code.h"

namespace charts {

inline constexpr int SLOT_COUNT = protocol::kSlotCount;
inline constexpr int EMPTY_HOUR = 24;

enum Mark : std::int32_t {
  MarkNone = 0,
  MarkPeak = 1,    // confirmed peak of the futures price
  MarkTrough = 2,  // confirmed trough of the futures price
  MarkBuy = 3,     // upward divergence of an indicator ("↑")
  MarkSell = 4,    // downward divergence of an indicator ("↓")
};

struct ChartSlot {
  std::int32_t index = 0;
  std::int32_t hour = EMPTY_HOUR;
  std::int32_t minute = 0;
  double value = 0.0;
  std::int32_t mark = MarkNone;
  std::uint8_t reserved = 0;

  bool IsFilled() const { return hour != EMPTY_HOUR; }
  // Minutes since midnight; an empty slot counts as 24:00.
  int Minutes() const { return hour * 60 + minute; }

  static ChartSlot Empty(int position) {
    ChartSlot slot;
    slot.index = position;
    return slot;
  }
};

using Series = std::array<ChartSlot, SLOT_COUNT>;

// A series of SLOT_COUNT empty slots, slot i carrying index i.
Series EmptySeries();

}  // namespace charts

/*
 * Maps each Series to its day-file column name and wire series code through one table indexed by
 * the enum value, and works out the standard clock time of every slot, which a new Day stamps into
 * all 241 slots.
 */
#include "market/trading_day.h"

namespace market {

namespace {

using protocol::SeriesCode;

// Rows must stay in Series enum order, since the enum value is the index.
struct SeriesInfo {
  const char* column;
  SeriesCode code;
};

// Column names and record codes, in file order.
constexpr SeriesInfo kSeriesInfo[kSeriesCount] = {
    {"futures", SeriesCode::kFuturesPrice},
    {"futures_strength", SeriesCode::kFuturesStrength},
    {"ind1", SeriesCode::kIndicator1},
    {"ind1_strength", SeriesCode::kIndicator1Strength},
    {"ind2", SeriesCode::kIndicator2},
    {"ind2_strength", SeriesCode::kIndicator2Strength},
    {"ind3", SeriesCode::kIndicator3},
    {"ind3_strength", SeriesCode::kIndicator3Strength},
};

}  // namespace

const char* SeriesColumnName(Series series) { return kSeriesInfo[static_cast<int>(series)].column; }

protocol::SeriesCode SeriesCode(Series series) { return kSeriesInfo[static_cast<int>(series)].code; }

SlotTime StandardSlotTime(int slot) {
  // Slot 120 gives 570 + 120 = 690 minutes, 11:30; slot 121 gives 780 + 1 = 781, 13:01; slot 240
  // gives 780 + 120 = 900, 15:00.
  const int minutes = slot <= kMorningLastSlot ? 9 * 60 + 30 + slot : 13 * 60 + (slot - kMorningLastSlot);
  return SlotTime{minutes / 60, minutes % 60};
}

Day::Day() {
  for (int i = 0; i < kSlotCount; ++i) {
    const SlotTime time = StandardSlotTime(i);
    slots[i].hour = time.hour;
    slots[i].minute = time.minute;
  }
}

}  // namespace market

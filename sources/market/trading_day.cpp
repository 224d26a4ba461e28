#include "market/trading_day.h"

namespace market {

namespace {

struct SeriesInfo {
  const char* column;
  std::uint8_t code;
};

// Column names and record codes, in file order.
constexpr SeriesInfo kSeriesInfo[kSeriesCount] = {
    {"futures", 0}, {"futures_strength", 7}, {"ind1", 1}, {"ind1_strength", 2},
    {"ind2", 3},    {"ind2_strength", 4},    {"ind3", 5}, {"ind3_strength", 6},
};

}  // namespace

const char* SeriesColumnName(Series series) { return kSeriesInfo[static_cast<int>(series)].column; }

std::uint8_t SeriesCode(Series series) { return kSeriesInfo[static_cast<int>(series)].code; }

SlotTime StandardSlotTime(int slot) {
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

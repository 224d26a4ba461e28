#pragma once
// Day: one recorded trading day as the service pushes it: 241 minute slots,
// eight series per slot, and the expert comments of the day. A slot without
// values is a minute without records (a partial day leaves slots out).
//
// This is the one place that knows the slot times (slot 0 = 09:30 ... slot
// 120 = 11:30, slot 121 = 13:01 ... slot 240 = 15:00), the eight series in
// their file order, and which series code each one travels under. The slot
// count and the codes themselves are the wire's (protocol/series_code.h).
//
// Plain values; no shared state, any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/series_code.h"

namespace market {

inline constexpr int kSlotCount = protocol::kSlotCount;
inline constexpr int kMorningLastSlot = 120;  // 11:30; the afternoon starts at 13:01

// The eight series of a slot, in the column order of a day file.
enum class Series : int {
  kFutures = 0,
  kFuturesStrength,
  kIndicator1,
  kIndicator1Strength,
  kIndicator2,
  kIndicator2Strength,
  kIndicator3,
  kIndicator3Strength,
};
inline constexpr int kSeriesCount = 8;

// Column name of a series in a day file ("futures", "ind1_strength", ...).
const char* SeriesColumnName(Series series);
// The series code a pushed minute record carries for this series.
protocol::SeriesCode SeriesCode(Series series);

struct SlotTime {
  int hour = 0;
  int minute = 0;
  bool operator==(const SlotTime&) const = default;
};
// The standard time of slot 0 to 240.
SlotTime StandardSlotTime(int slot);

struct DaySlot {
  int hour = 0;
  int minute = 0;
  std::array<std::optional<double>, kSeriesCount> values;

  const std::optional<double>& Value(Series series) const { return values[static_cast<int>(series)]; }
  std::optional<double>& Value(Series series) { return values[static_cast<int>(series)]; }
};

// An expert comment (UTF-8) that arrives with the given slot, e.g. "10:31\n...".
struct DayComment {
  int slot = 0;
  std::string text;
  bool operator==(const DayComment&) const = default;
};

struct Day {
  // Slots at their standard times, without values.
  Day();

  std::array<DaySlot, kSlotCount> slots;
  std::vector<DayComment> comments;  // in arrival order
};

}  // namespace market

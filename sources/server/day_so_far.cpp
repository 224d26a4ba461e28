/*
 * Serves the part of a market day that the replay has published. RecordsSoFar joins the RecordsOf
 * output for slots 0 through last_, and CommentsSoFar keeps each comment whose slot is at most
 * last_. SetPublishedThrough is the only way last_ moves, and it keeps last_ within the day's slot
 * range.
 */
#include "server/day_so_far.h"

#include <algorithm>

namespace server {

// Clamping keeps RecordsSoFar's loop inside day_.slots: SetPublishedThrough(-7) stores -1, and
// anything past the day stores kSlotCount - 1.
void DaySoFar::SetPublishedThrough(int slot) { last_ = std::clamp(slot, -1, market::kSlotCount - 1); }

std::vector<DayRecord> DaySoFar::RecordsOf(int slot) const {
  std::vector<DayRecord> records;
  if (slot < 0 || slot >= market::kSlotCount) return records;
  const market::DaySlot& s = day_.slots[static_cast<std::size_t>(slot)];
  for (int i = 0; i < market::kSeriesCount; ++i) {
    const auto series = static_cast<market::Series>(i);
    const std::optional<double>& value = s.Value(series);
    // A series absent from the day file gives no record, so a slot can yield fewer than
    // kSeriesCount records.
    if (!value) continue;
    DayRecord r;
    r.series = market::SeriesCode(series);
    r.index = static_cast<std::uint16_t>(slot);
    r.hour = static_cast<std::uint8_t>(s.hour);
    r.minute = static_cast<std::uint8_t>(s.minute);
    r.value = *value;
    records.push_back(r);
  }
  return records;
}

std::vector<std::string> DaySoFar::CommentsOf(int slot) const {
  std::vector<std::string> texts;
  for (const market::DayComment& c : day_.comments)
    if (c.slot == slot) texts.push_back(c.text);
  return texts;
}

std::vector<DayRecord> DaySoFar::RecordsSoFar() const {
  std::vector<DayRecord> records;
  // This is an upper bound, since each slot yields at most kSeriesCount records; with last_ at -1
  // it reserves nothing.
  records.reserve(static_cast<std::size_t>(last_ + 1) * market::kSeriesCount);
  for (int slot = 0; slot <= last_; ++slot) {
    std::vector<DayRecord> one = RecordsOf(slot);
    records.insert(records.end(), one.begin(), one.end());
  }
  return records;
}

std::vector<std::string> DaySoFar::CommentsSoFar() const {
  std::vector<std::string> texts;
  for (const market::DayComment& c : day_.comments)
    if (c.slot <= last_) texts.push_back(c.text);
  return texts;
}

}  // namespace server

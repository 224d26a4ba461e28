#pragma once
// DaySoFar: the day feed over a market day and the replay's position in it.
//
// Borrows the day (it must outlive this object) and publishes its slots from
// 0 up to and including the replay's current slot; a series value missing from
// the day file is not sent. Comments count as published with their slot.
//
// Threads: the replay moves the position and Sessions reads it on the same
// thread (the logic thread); no lock.
#include <vector>

#include "market/trading_day.h"
#include "server/day_feed.h"

namespace server {

class DaySoFar : public IDayFeed {
 public:
  explicit DaySoFar(const market::Day& day) : day_(day) {}

  // Slots 0 to `slot` are published; -1 publishes nothing. Clamped to the day.
  void SetPublishedThrough(int slot);
  int PublishedThrough() const { return last_; }

  // The records of one slot, in wire form; empty outside the day.
  std::vector<DayRecord> RecordsOf(int slot) const;
  // The comments that arrive with one slot, UTF-8.
  std::vector<std::string> CommentsOf(int slot) const;

  std::vector<DayRecord> RecordsSoFar() const override;
  std::vector<std::string> CommentsSoFar() const override;

 private:
  const market::Day& day_;
  int last_ = -1;
};

}  // namespace server

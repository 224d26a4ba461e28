#pragma once
// IDayFeed: what a newly signed-in connection is shown of the trading day.
//
// The market replay implements it: the records of every slot published so far
// and the expert comments published so far. Sessions only reads it, on the
// thread that calls Sessions (the server's logic thread), so an
// implementation needs no lock as long as the replay runs on that thread too.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/series_code.h"

namespace server {

using protocol::SeriesCode;

// One minute value of one series, in the form it takes on the wire.
struct DayRecord {
  SeriesCode series = SeriesCode::kFuturesPrice;
  std::uint16_t index = 0;  // slot 0 to 240
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  double value = 0.0;
};

class IDayFeed {
 public:
  virtual ~IDayFeed() = default;
  // Every record published so far, oldest slot first, all series of a slot
  // together.
  virtual std::vector<DayRecord> RecordsSoFar() const = 0;
  // The expert comments published so far, UTF-8, oldest first.
  virtual std::vector<std::string> CommentsSoFar() const = 0;
};

}  // namespace server

#pragma once
// Replay: the market day the server pushes, slot by slot, and the turn to the
// next day.
//
// Owns the day being replayed (and, for a day read from a file, the file's
// pristine copy) and the DaySoFar feed over it; Sessions reads the feed, so a
// Replay must outlive the Sessions built on Feed(). The day object keeps its
// address for the Replay's whole life: a new day is assigned into it.
//
// Timing is the caller's: Step() publishes the next slot (records, then the
// slot's comments, to every signed-in connection). After slot 240 the day
// rests for PauseMs(); the first Step() after that sends ResClearYestoday and
// starts the next day (the next seed, or the same file again) with nothing
// published. Steps during the pause do nothing.
//
// On the wall clock (FollowClock) the day follows the local time instead: a
// slot is published once the clock has reached its minute (slot 0 at 09:30,
// as the day's slot times say), so a replay started at 10:40 publishes the
// morning so far at once and goes on live, one started before the open waits
// and one started after the close has the whole day. A later date turns to
// the next day (ResClearYestoday) at once, and it waits for its open. Every
// node on the same day file publishes each slot in the same minute.
//
// Threads: logic thread only (the timer callbacks and console commands that
// drive it run there); no lock.
#include <cstdint>
#include <string>

#include "market/trading_day.h"
#include "server/day_so_far.h"

namespace server {

class Sessions;

class Replay {
 public:
  // Where days come from: a CSV file replayed again every day, or generated
  // days from `seed`, `seed + 1`, ...
  struct Source {
    std::string dayFile;  // empty: generated
    std::uint32_t seed = 1;
  };
  enum class StepResult { kPublished, kPaused, kNewDay, kIdle };

  // A minute of the local wall clock: the date (days since 1970-01-01 in
  // local time) and the minute of that day (0 to 1439).
  struct WallMinute {
    std::int64_t date = 0;
    int minuteOfDay = 0;
  };
  // The local time of `t` (the time zone of the process, TZ).
  static WallMinute LocalWallMinute(std::int64_t unixSeconds);
  // The last slot of `day` whose minute has come at `minuteOfDay`; -1 before
  // the open.
  static int DueThrough(const market::Day& day, int minuteOfDay);

  // `pauseMs` is the rest between the last slot and the next day.
  Replay(Source source, std::uint64_t pauseMs);

  // Reads or generates the first day; false with `error` set when the file
  // cannot be read. The day then stands published through `startSlot`
  // (-1: nothing yet).
  bool Load(int startSlot, std::string* error);

  // Moves the replay on by one step at time `nowMs` (any monotonic
  // milliseconds).
  StepResult Step(Sessions& sessions, std::uint64_t nowMs);
  // On the wall clock: turns to the next day when `now` is on a later date
  // than the day being replayed (not on the first call, which takes the
  // date), then publishes every slot due at `now`, in order. kNewDay when it
  // turned, else kPublished when it published a slot, else kIdle.
  StepResult FollowClock(Sessions& sessions, WallMinute now);
  // Ends the current day at once: ResClearYestoday, then the next day from
  // its start.
  void NewDay(Sessions& sessions);
  // A comment typed at the console: pushed now, and kept with the slot
  // published last so that later sign-ins see it too (for this day only).
  void AddComment(Sessions& sessions, const std::string& utf8);

  const IDayFeed& Feed() const { return feed_; }
  int PublishedThrough() const { return feed_.PublishedThrough(); }
  bool Finished() const { return PublishedThrough() >= market::kSlotCount - 1; }
  std::uint32_t DayNumber() const { return dayNumber_; }
  std::uint32_t CurrentSeed() const { return seed_; }
  std::uint64_t PauseMs() const { return pauseMs_; }

 private:
  void StartNextDay(Sessions& sessions);
  void PublishNext(Sessions& sessions);

  Source source_;            // constant after construction
  std::uint64_t pauseMs_;    // constant after construction
  market::Day pristine_;     // the file's day, when replaying a file
  market::Day day_;          // the day being replayed; its address never changes
  DaySoFar feed_{day_};
  std::uint32_t seed_ = 0;   // seed of the current generated day
  std::uint32_t dayNumber_ = 1;
  bool pausing_ = false;
  std::uint64_t pauseStart_ = 0;
  bool haveDate_ = false;  // FollowClock has taken the date of the day
  std::int64_t date_ = 0;  // the local date the day is replayed on, FollowClock only
};

}  // namespace server

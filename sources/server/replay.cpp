/*
 * Loads or generates a market day and publishes it slot by slot through the DaySoFar feed to
 * Sessions, either one slot per Step (with a timed pause after the last slot) or as the local wall
 * clock reaches each slot's minute (FollowClock). A new day either restores the file's pristine
 * copy or generates from the next seed, then resets the feed to nothing published.
 */
#include "server/replay.h"

#include <ctime>
#include <utility>

#include "market/day_csv.h"
#include "market/day_generator.h"
#include "server/sessions.h"
#include "zazadurad/log_mgr.h"

namespace server {

namespace {
// Log texts of this unit.
constexpr const char* kLogDayFile = "交易日文件 %s 已载入，从第 %d 个时段开始回放";
constexpr const char* kLogDaySeed = "按种子 %u 生成交易日，从第 %d 个时段开始回放";
constexpr const char* kLogDayEnd = "第 %u 个交易日推送完毕";
constexpr const char* kLogNewDayFile = "第 %u 个交易日开始（重放交易日文件）";
constexpr const char* kLogNewDaySeed = "第 %u 个交易日开始（种子 %u）";
}  // namespace

Replay::Replay(Source source, std::uint64_t pauseMs) : source_(std::move(source)), pauseMs_(pauseMs) {}

bool Replay::Load(int startSlot, std::string* error) {
  if (!source_.dayFile.empty()) {
    market::DayResult r = market::LoadDayCsv(source_.dayFile);
    if (!r) {
      if (error) *error = r.error;
      return false;
    }
    // The pristine copy lets each later day start from the file again, without the console
    // comments AddComment appended to day_.
    pristine_ = std::move(*r.day);
    day_ = pristine_;
    ZLOG_INFO(kLogDayFile, source_.dayFile.c_str(), startSlot);
  } else {
    seed_ = source_.seed;
    day_ = market::GenerateDay(seed_);
    ZLOG_INFO(kLogDaySeed, seed_, startSlot);
  }
  // For example, startSlot 9 leaves slots 0 to 9 published, so the next Step publishes slot 10.
  feed_.SetPublishedThrough(startSlot);
  pausing_ = false;
  return true;
}

void Replay::PublishNext(Sessions& sessions) {
  const int slot = PublishedThrough() + 1;
  // The feed moves on before the push, so the slot's records and comments are readable through the
  // feed by then.
  feed_.SetPublishedThrough(slot);
  sessions.PushSlot(feed_.RecordsOf(slot), feed_.CommentsOf(slot));
}

Replay::StepResult Replay::Step(Sessions& sessions, std::uint64_t nowMs) {
  if (!Finished()) {
    PublishNext(sessions);
    return StepResult::kPublished;
  }
  if (!pausing_) {
    ZLOG_INFO(kLogDayEnd, dayNumber_);
    pausing_ = true;
    pauseStart_ = nowMs;
    return StepResult::kPaused;
  }
  // With pauseMs 60000 and the pause begun at 1000, every Step before 61000 returns kIdle.
  if (nowMs - pauseStart_ < pauseMs_) return StepResult::kIdle;
  StartNextDay(sessions);
  return StepResult::kNewDay;
}

Replay::WallMinute Replay::LocalWallMinute(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  // The local calendar date counted as days: the same date read as UTC.
  std::tm midnight{};
  midnight.tm_year = local.tm_year;
  midnight.tm_mon = local.tm_mon;
  midnight.tm_mday = local.tm_mday;
  WallMinute m;
  // The local date's fields are read back as UTC midnight, so dividing by 86400 gives whole days
  // with no zone offset left in them.
  m.date = static_cast<std::int64_t>(::timegm(&midnight)) / 86400;
  m.minuteOfDay = local.tm_hour * 60 + local.tm_min;
  return m;
}

int Replay::DueThrough(const market::Day& day, int minuteOfDay) {
  int due = -1;
  for (int slot = 0; slot < market::kSlotCount; ++slot) {
    // Relies on slots being in time order: the first slot later than the minute ends the search.
    if (day.slots[slot].hour * 60 + day.slots[slot].minute > minuteOfDay) break;
    due = slot;
  }
  return due;
}

Replay::StepResult Replay::FollowClock(Sessions& sessions, WallMinute now) {
  StepResult result = StepResult::kIdle;
  if (!haveDate_) {
    haveDate_ = true;
    date_ = now.date;
  } else if (now.date > date_) {
    // A clock set back to an earlier date changes nothing: what went out
    // stays out.
    date_ = now.date;
    StartNextDay(sessions);
    result = StepResult::kNewDay;
  }
  const int due = DueThrough(day_, now.minuteOfDay);
  // Publishes every overdue slot at once, such as the whole morning after a late start.
  while (PublishedThrough() < due) {
    PublishNext(sessions);
    if (result == StepResult::kIdle) result = StepResult::kPublished;
    if (Finished()) ZLOG_INFO(kLogDayEnd, dayNumber_);
  }
  return result;
}

void Replay::NewDay(Sessions& sessions) { StartNextDay(sessions); }

void Replay::StartNextDay(Sessions& sessions) {
  ++dayNumber_;
  if (!source_.dayFile.empty()) {
    day_ = pristine_;
    ZLOG_INFO(kLogNewDayFile, dayNumber_);
  } else {
    ++seed_;
    day_ = market::GenerateDay(seed_);
    ZLOG_INFO(kLogNewDaySeed, dayNumber_, seed_);
  }
  feed_.SetPublishedThrough(-1);
  pausing_ = false;
  sessions.PushNewDay();
}

void Replay::AddComment(Sessions& sessions, const std::string& utf8) {
  // Kept with the last published slot: CommentsSoFar includes it from now on,
  // and CommentsOf never meets it again, so it is not pushed twice.
  day_.comments.push_back(market::DayComment{PublishedThrough(), utf8});
  sessions.PushComment(utf8);
}

}  // namespace server

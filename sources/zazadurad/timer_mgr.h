#pragma once
// Timer managers of the logic thread, both built on MinHeapPtr:
//   TimerMgr     interval timers in milliseconds of a monotonic clock;
//   DateTimeMgr  calendar timers in wall-clock seconds, evaluated in local time.
// Both are driven once per main-loop pass (Update) and fire due timers inside
// that call. Records and heap entries are memory-pool blocks owned by the
// manager from Add* until the timer is finished (a one-shot after it fired, or
// a removed timer once it reaches the top) or the manager is released.
//
// Threads: logic thread only, no lock. Callbacks run on the logic thread inside
// Update and may add or remove timers (including their own).
#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "zazadurad/calendar.h"
#include "zazadurad/min_heap.h"

namespace zazadurad {

// Called with the context words and the timer's next due time (milliseconds of
// TimerMgr::NowMs); a repeating timer whose callback changes *nextTime is
// re-armed at exactly that time instead of one interval on.
using IntervalCallback = void (*)(void* target, std::uint32_t context1, std::uint32_t context2,
                                  std::uint64_t* nextTime);

struct IntervalTimer {
  std::uint8_t deleted;
  std::uint8_t repeat;
  std::uint32_t interval;
  std::uint64_t nextTime;
  void* target;
  IntervalCallback callback;
  std::uint32_t context1;
  std::uint32_t context2;
  std::uint64_t id;  // handle given to the caller
};

// Owns one heap (from Init to Release) and every interval timer record in it.
class TimerMgr {
 public:
  static TimerMgr& Instance();
  // Milliseconds of the monotonic clock (the time base of interval timers).
  static std::uint64_t NowMs();

  bool Init();
  void Update();
  void Release();

  // Adds a timer first due `interval` ms from now; returns its id (never 0), or
  // 0 before Init / after Release.
  std::uint64_t AddTimer(std::uint32_t interval, bool repeat, IntervalCallback callback, void* target,
                         std::uint32_t context1 = 0, std::uint32_t context2 = 0);
  // As AddTimer, first due at `firstTime` (NowMs time base).
  std::uint64_t AddTimerAt(std::uint64_t firstTime, std::uint32_t interval, bool repeat,
                           IntervalCallback callback, void* target, std::uint32_t context1 = 0,
                           std::uint32_t context2 = 0);
  // Cancels a timer: it never fires again and is freed when it reaches the top
  // of the heap. Unknown or finished ids are ignored; returns whether it was live.
  bool RemoveTimer(std::uint64_t id);

  std::uint32_t HeapSize() const { return heap_ ? heap_->Size() : 0; }
  // Milliseconds from `now` until the earliest entry of the heap is due (0
  // when overdue), or UINT64_MAX with none. A removed timer still in the heap
  // counts: the loop then wakes once for nothing.
  std::uint64_t MsUntilNext(std::uint64_t now) const;
  // Runs one pass as if the clock read `now` (tests).
  void UpdateAt(std::uint64_t now);

 private:
  TimerMgr();
  ~TimerMgr();
  void Finish(TimerEntry* entry);

  MinHeapPtr* heap_ = nullptr;
  std::unordered_map<std::uint64_t, IntervalTimer*> live_;  // timers not yet removed or finished
  std::vector<TimerEntry*> rearmed_;  // scratch of one pass, kept for its capacity
  std::uint64_t nextId_ = 1;
};

// Calendar timer kinds.
enum CalendarKind : std::uint32_t {
  kCalendarWeekly = 0,
  kCalendarEveryMinute = 1,
  kCalendarHourly = 2,
  kCalendarDaily = 3,
  kCalendarMonthly = 4,
  kCalendarYearly = 5,
  kCalendarOnce = 6,
};

// Called with the timer's next due time (seconds since 1970) and the context;
// changing *nextTime re-arms a repeating timer at exactly that time.
using CalendarCallback = void (*)(void* target, std::uint64_t* nextTime, std::uint32_t context);

struct CalendarTimer {
  std::uint8_t deleted;
  std::uint64_t nextTime;
  std::uint32_t kind;
  std::uint16_t year;    // kind 6: years since 1900; nonzero makes the timer one-shot
  std::uint8_t month;    // 0..11 (kinds 5, 6)
  std::uint8_t day;      // 1..31, or 32 for the last day of the month (kinds 4, 5, 6)
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint8_t weekday;  // 0 Sunday .. 6 Saturday (kind 0)
  void* target;
  CalendarCallback callback;
  std::uint32_t context;
  std::uint64_t id;
};

// Seconds from day d of the month of `from` to day min(d, length) of the month
// `months` later (lengths by DaysInMonth, the year rolling over after December).
std::int64_t MonthSpanSeconds(const std::tm& from, int months);
// The first time strictly after `now` at which `timer` is due (kind 6: its date,
// even when past). `nowLocal` is `now` as local broken-down time.
std::uint64_t NextCalendarTime(const CalendarTimer& timer, std::time_t now, const std::tm& nowLocal);

// Owns one heap (from Init to Release) and every calendar timer record in it.
class DateTimeMgr {
 public:
  static DateTimeMgr& Instance();

  bool Init();
  void Update();
  void Release();

  // Adds a timer described by the fields of `schedule` (kind, year,
  // month, day, hour, minute, second, weekday); returns its id, or 0 when not
  // initialised or the fields are out of range.
  std::uint64_t AddTimer(const CalendarTimer& schedule, CalendarCallback callback, void* target,
                         std::uint32_t context = 0);
  bool RemoveTimer(std::uint64_t id);

  std::uint32_t HeapSize() const { return heap_ ? heap_->Size() : 0; }
  // Milliseconds of the wall clock until the second in which the earliest
  // entry is due begins (0 when it has begun; at the earliest the second
  // after the last one Update looked at), or UINT64_MAX with none.
  std::uint64_t MsUntilNext() const;
  // Runs one check as if the wall clock read `now` (tests).
  void UpdateAt(std::time_t now);

 private:
  DateTimeMgr();
  ~DateTimeMgr();
  void Finish(TimerEntry* entry);

  std::time_t lastSeen_ = 0;
  std::time_t current_ = 0;
  std::tm currentLocal_{};
  MinHeapPtr* heap_ = nullptr;
  std::unordered_map<std::uint64_t, CalendarTimer*> live_;
  std::vector<TimerEntry*> rearmed_;
  std::uint64_t nextId_ = 1;
};

}  // namespace zazadurad

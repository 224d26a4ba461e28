/*
 * Runs two timer managers on the logic thread. Each keeps its timers as memory-pool records,
 * reached through heap entries keyed by due time: TimerMgr uses milliseconds of the monotonic
 * clock, and DateTimeMgr uses wall-clock seconds, with due times worked out in local time by
 * NextCalendarTime. Add* allocates a record and an entry, files the record in live_ under a fresh
 * id and pushes the entry. RemoveTimer only marks the record, and UpdateAt frees it once it
 * reaches the top. UpdateAt pops due entries, runs their callbacks, finishes one-shot or removed
 * timers and pushes re-armed ones back after the scan. Init must come before Add*, which returns 0
 * while there is no heap.
 */
#include "zazadurad/timer_mgr.h"

#include <chrono>
#include <new>

#include "zazadurad/memory_mgr.h"

namespace zazadurad {

namespace {

template <typename T>
T* NewRecord() {
  // Placement-new with T{} value-initialises the block, so every field starts at zero (deleted and
  // repeat included) before the caller fills it in.
  return new (MemoryMgr::Instance().Allocate(sizeof(T))) T{};
}

TimerEntry* NewEntry(std::uint64_t key, void* record) {
  auto* entry = static_cast<TimerEntry*>(MemoryMgr::Instance().Allocate(sizeof(TimerEntry)));
  entry->key = key;
  entry->record = record;
  return entry;
}

// Frees only the timer record the entry points to; it is the per-entry step handed to the heap's
// Clear on Release.
void FreeRecord(TimerEntry* entry) { MemoryMgr::Instance().Free(entry->record); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts a leap day at its very end, so doy below needs no leap test;
  // January and February belong to the previous year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Maps March..February to 0..11 and gives the days before that month in a March-based year:
  // March gives (153*0+2)/5 = 0, April (153+2)/5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The era (146097 days per 400 years) plus doe counts days from 0000-03-01, and subtracting
  // 719468 moves day 0 to 1970-01-01. Trace 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe
  // 135080, and 584388+135080-719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int ClampDay(int day, int month, int year) {
  const int length = DaysInMonth(month, year);
  // Month is 0-based at every call here. 32 always means the last day, and a larger day than the
  // month has is cut to its length, so day 31 in a 30-day month gives 30.
  return day >= 32 || day > length ? length : day;
}

// Local time of the broken-down fields; mktime normalises them in place and
// decides daylight saving itself.
std::time_t MakeLocal(std::tm& t) {
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

std::int64_t MonthSpanSeconds(const std::tm& from, int months) {
  // Counted between calendar dates rather than by adding month remainders, so
  // that a day missing from an intermediate month (31 across February) does
  // not shorten the span.
  const int day = from.tm_mday;
  const int year = from.tm_year + 1900;
  const int total = from.tm_mon + months;
  // Floor division keeps negative month counts right: from January with months=-1, total is -1, so
  // the year drops by (-1-11)/12 = -1 and to_month is ((-1%12)+12)%12 = 11, December.
  const int to_year = year + (total >= 0 ? total / 12 : (total - 11) / 12);
  const int to_month = ((total % 12) + 12) % 12;
  const int to_day = ClampDay(day, to_month, to_year);
  const std::int64_t days = DaysFromCivil(to_year, static_cast<unsigned>(to_month + 1), static_cast<unsigned>(to_day)) -
                            DaysFromCivil(year, static_cast<unsigned>(from.tm_mon + 1), static_cast<unsigned>(day));
  // Whole calendar days times 86400, so an hour gained or lost to daylight saving in between is
  // not counted.
  return days * 86400;
}

std::uint64_t NextCalendarTime(const CalendarTimer& timer, std::time_t now, const std::tm& nowLocal) {
  // Steps are taken on the broken-down date and re-converted, so a day is a
  // calendar day even across a daylight-saving change.
  std::tm t = nowLocal;
  std::time_t candidate = 0;
  switch (timer.kind) {
    case kCalendarEveryMinute:
      t.tm_sec = timer.second;
      candidate = MakeLocal(t);
      while (candidate <= now) candidate += 60;
      break;
    case kCalendarHourly:
      t.tm_min = timer.minute;
      t.tm_sec = timer.second;
      candidate = MakeLocal(t);
      while (candidate <= now) candidate += 3600;
      break;
    case kCalendarDaily:
    case kCalendarWeekly: {
      t.tm_hour = timer.hour;
      t.tm_min = timer.minute;
      t.tm_sec = timer.second;
      int step = 1;
      if (timer.kind == kCalendarWeekly) {
        // Moves back 1..7 days to a matching weekday, so the first candidate is always in the past
        // and the loop below steps forward. Now Wednesday (3), weekday Friday (5): back = -2+7 =
        // 5, last Friday, then +7 gives this Friday. The same weekday goes back 7 and then checks
        // today.
        int back = nowLocal.tm_wday - timer.weekday;
        if (timer.weekday >= nowLocal.tm_wday) back += 7;
        t.tm_mday -= back;
        step = 7;
      }
      candidate = MakeLocal(t);
      while (candidate <= now) {
        // tm_mday may run past the month's end; mktime normalises it into the next month.
        t.tm_mday += step;
        candidate = MakeLocal(t);
      }
      break;
    }
    case kCalendarMonthly:
    case kCalendarYearly: {
      const int step = timer.kind == kCalendarMonthly ? 1 : 12;
      int year = nowLocal.tm_year + 1900;
      int month = timer.kind == kCalendarMonthly ? nowLocal.tm_mon : timer.month;
      // Three tries always suffice (this or the next period, a year for the
      // yearly kind); the bound keeps a broken clock from looping.
      for (int attempt = 0; attempt < 3; ++attempt) {
        // Restarted from nowLocal each try, so fields normalised by mktime on a failed try do not
        // carry into the next.
        t = nowLocal;
        t.tm_year = year - 1900;
        t.tm_mon = month;
        t.tm_mday = ClampDay(timer.day, month, year);
        t.tm_hour = timer.hour;
        t.tm_min = timer.minute;
        t.tm_sec = timer.second;
        candidate = MakeLocal(t);
        if (candidate > now) break;
        month += step;
        // Month 11 plus 1 gives 12, so year+1 and month 0; for yearly, June (5) plus 12 gives 17,
        // so year+1 and month 5.
        year += month / 12;
        month %= 12;
      }
      break;
    }
    case kCalendarOnce:
    default: {
      // timer.year is already years since 1900; the full year here is only for ClampDay.
      const int year = timer.year + 1900;
      t.tm_year = timer.year;
      t.tm_mon = timer.month;
      t.tm_mday = ClampDay(timer.day, timer.month, year);
      t.tm_hour = timer.hour;
      t.tm_min = timer.minute;
      t.tm_sec = timer.second;
      candidate = MakeLocal(t);
      break;
    }
  }
  return static_cast<std::uint64_t>(candidate);
}

// ---------------------------------------------------------------- TimerMgr

TimerMgr& TimerMgr::Instance() {
  // Function-local static, built on first call.
  static TimerMgr instance;
  return instance;
}

// The pool is touched first so that it is destroyed after this manager.
TimerMgr::TimerMgr() { MemoryMgr::Instance(); }

TimerMgr::~TimerMgr() { Release(); }

std::uint64_t TimerMgr::NowMs() {
  using namespace std::chrono;
  // steady_clock's epoch is unspecified, so these values are only comparable with each other
  // inside one run.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TimerMgr::Init() {
  // A second Init keeps the existing heap and its timers.
  if (!heap_) heap_ = new MinHeapPtr(1000, 1000);
  return true;
}

void TimerMgr::Release() {
  if (!heap_) return;
  heap_->Clear(FreeRecord);
  delete heap_;
  heap_ = nullptr;
  // nextId_ is not reset, so ids handed out before a Release are not handed out again after a new
  // Init.
  live_.clear();
}

std::uint64_t TimerMgr::AddTimer(std::uint32_t interval, bool repeat, IntervalCallback callback, void* target,
                                 std::uint32_t context1, std::uint32_t context2) {
  // An interval of 0 makes the timer due at once; it fires on the next Update.
  return AddTimerAt(NowMs() + interval, interval, repeat, callback, target, context1, context2);
}

std::uint64_t TimerMgr::AddTimerAt(std::uint64_t firstTime, std::uint32_t interval, bool repeat,
                                   IntervalCallback callback, void* target, std::uint32_t context1,
                                   std::uint32_t context2) {
  if (!heap_ || !callback) return 0;
  auto* timer = NewRecord<IntervalTimer>();
  timer->repeat = repeat ? 1 : 0;
  timer->interval = interval;
  timer->nextTime = firstTime;
  timer->target = target;
  timer->callback = callback;
  timer->context1 = context1;
  timer->context2 = context2;
  // nextId_ starts at 1, which keeps 0 free as the failure value.
  timer->id = nextId_++;
  live_[timer->id] = timer;
  heap_->Push(NewEntry(firstTime, timer));
  return timer->id;
}

bool TimerMgr::RemoveTimer(std::uint64_t id) {
  auto it = live_.find(id);
  if (it == live_.end()) return false;
  // The record stays in the heap: UpdateAt frees it when it reaches the top, or straight after its
  // callback if it is removed from inside that callback.
  it->second->deleted = 1;
  live_.erase(it);
  return true;
}

void TimerMgr::Finish(TimerEntry* entry) {
  auto* timer = static_cast<IntervalTimer*>(entry->record);
  // For a removed timer the id is already gone from live_, and this erase does nothing.
  live_.erase(timer->id);
  MemoryMgr::Instance().Free(timer);
  MemoryMgr::Instance().Free(entry);
}

void TimerMgr::Update() { UpdateAt(NowMs()); }

std::uint64_t TimerMgr::MsUntilNext(std::uint64_t now) const {
  const TimerEntry* top = heap_ ? heap_->Top() : nullptr;
  if (!top) return UINT64_MAX;
  const std::uint64_t due = static_cast<const IntervalTimer*>(top->record)->nextTime;
  // Due at 1500 with now at 1200 gives 300; an overdue entry gives 0.
  return due > now ? due - now : 0;
}

void TimerMgr::UpdateAt(std::uint64_t now) {
  if (!heap_) return;
  // Each due entry is taken off the heap before its callback runs, so a
  // callback that adds or removes timers cannot make this loop pop the wrong
  // entry. Re-armed entries go back only after the scan: a repeating timer
  // fires at most once per pass, however late it is.
  rearmed_.clear();
  // n caps the pops of one pass at the size the heap had when the pass began, so timers that
  // callbacks add as already due cannot keep the loop going; any left over wait for the next pass.
  std::uint32_t n = heap_->Size();
  while (n > 0) {
    TimerEntry* entry = heap_->Top();
    auto* timer = static_cast<IntervalTimer*>(entry->record);
    if (timer->deleted) {
      --n;
      heap_->PopTop();
      Finish(entry);
      continue;
    }
    // The heap is ordered by key, so a top that is not yet due means nothing else is due either.
    if (timer->nextTime > now) break;
    --n;
    heap_->PopTop();
    std::uint64_t next = timer->nextTime;
    timer->callback(timer->target, timer->context1, timer->context2, &next);
    if (!timer->repeat || timer->deleted) {
      Finish(entry);
      continue;
    }
    // An unchanged next advances from the old due time, not from now, so the phase is kept. With
    // interval 100, due 1000 and now 1350, it fires once, is re-armed at 1100, and fires again on
    // the next pass.
    timer->nextTime = next == timer->nextTime ? timer->nextTime + timer->interval : next;
    // The key is rewritten while the entry is off the heap, so the heap order is never broken.
    entry->key = timer->nextTime;
    rearmed_.push_back(entry);
  }
  for (TimerEntry* entry : rearmed_) heap_->Push(entry);
  rearmed_.clear();
}

// ------------------------------------------------------------- DateTimeMgr

DateTimeMgr& DateTimeMgr::Instance() {
  static DateTimeMgr instance;
  return instance;
}

DateTimeMgr::DateTimeMgr() { MemoryMgr::Instance(); }

DateTimeMgr::~DateTimeMgr() { Release(); }

bool DateTimeMgr::Init() {
  if (!heap_) heap_ = new MinHeapPtr(200, 200);
  // Fills current_ and currentLocal_ before the first Update.
  current_ = std::time(nullptr);
  localtime_r(&current_, &currentLocal_);
  return true;
}

void DateTimeMgr::Release() {
  if (!heap_) return;
  heap_->Clear(FreeRecord);
  delete heap_;
  heap_ = nullptr;
  live_.clear();
}

std::uint64_t DateTimeMgr::AddTimer(const CalendarTimer& schedule, CalendarCallback callback, void* target,
                                    std::uint32_t context) {
  if (!heap_ || !callback) return 0;
  const bool dated = schedule.kind == kCalendarMonthly || schedule.kind == kCalendarYearly || schedule.kind == kCalendarOnce;
  // Day is checked only for the kinds that use it; weekday, month, hour, minute and second are
  // checked for every kind.
  if (schedule.kind > kCalendarOnce || schedule.month > 11 || schedule.hour > 23 || schedule.minute > 59 || schedule.second > 59 ||
      schedule.weekday > 6 || (dated && (schedule.day < 1 || schedule.day > 32)) ||
      (schedule.kind == kCalendarOnce && schedule.year == 0)) {
    // A once-timer without a year would be due in 1900 for ever and fire on
    // every check.
    return 0;
  }
  auto* timer = NewRecord<CalendarTimer>();
  *timer = schedule;
  timer->deleted = 0;
  timer->target = target;
  timer->callback = callback;
  timer->context = context;
  timer->id = nextId_++;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Worked out from the wall clock at this moment, not from current_; a kind 6 date in the past is
  // due at once and fires on the next Update.
  timer->nextTime = NextCalendarTime(*timer, now, local);
  live_[timer->id] = timer;
  heap_->Push(NewEntry(timer->nextTime, timer));
  return timer->id;
}

bool DateTimeMgr::RemoveTimer(std::uint64_t id) {
  auto it = live_.find(id);
  if (it == live_.end()) return false;
  it->second->deleted = 1;
  live_.erase(it);
  return true;
}

void DateTimeMgr::Finish(TimerEntry* entry) {
  auto* timer = static_cast<CalendarTimer*>(entry->record);
  live_.erase(timer->id);
  MemoryMgr::Instance().Free(timer);
  MemoryMgr::Instance().Free(entry);
}

void DateTimeMgr::Update() { UpdateAt(std::time(nullptr)); }

std::uint64_t DateTimeMgr::MsUntilNext() const {
  const TimerEntry* top = heap_ ? heap_->Top() : nullptr;
  if (!top) return UINT64_MAX;
  using namespace std::chrono;
  const auto nowMs = static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  // Update looks once per wall-clock second: an entry due in a second it
  // has already looked at waits for the next one.
  const auto seen = static_cast<std::uint64_t>(lastSeen_);
  // With lastSeen_ 100 and top key 100, the entry waits for second 101, so dueMs is 101000, and at
  // nowMs 100400 the result is 600.
  const std::uint64_t dueMs = (top->key > seen ? top->key : seen + 1) * 1000;
  return dueMs > nowMs ? dueMs - nowMs : 0;
}

void DateTimeMgr::UpdateAt(std::time_t now) {
  // At most one check per wall-clock second; a repeated second returns at once.
  if (!heap_ || now == lastSeen_) return;
  lastSeen_ = current_ = now;
  localtime_r(&current_, &currentLocal_);
  rearmed_.clear();
  std::uint32_t n = heap_->Size();
  while (n > 0) {
    TimerEntry* entry = heap_->Top();
    auto* timer = static_cast<CalendarTimer*>(entry->record);
    if (timer->deleted) {
      --n;
      heap_->PopTop();
      Finish(entry);
      continue;
    }
    if (entry->key > static_cast<std::uint64_t>(current_)) break;
    --n;
    heap_->PopTop();
    std::uint64_t next = timer->nextTime;
    timer->callback(timer->target, &next, timer->context);
    // Any timer with a nonzero year is finished after firing, whatever its kind.
    if (timer->year != 0 || timer->deleted) {
      Finish(entry);
      continue;
    }
    // Re-armed from the second of this check, so the next time is strictly after it: a daily 08:00
    // timer that fires during the check at 08:00:03 is next due at 08:00 the following day.
    timer->nextTime = next == timer->nextTime ? NextCalendarTime(*timer, current_, currentLocal_) : next;
    entry->key = timer->nextTime;
    rearmed_.push_back(entry);
  }
  for (TimerEntry* entry : rearmed_) heap_->Push(entry);
  rearmed_.clear();
}

}  // namespace zazadurad

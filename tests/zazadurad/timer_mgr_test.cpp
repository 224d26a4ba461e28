/*
 * Tests of the interval timers in TimerMgr, the calendar timers in DateTimeMgr, the MinHeapPtr
 * both keep their entries in, and the date arithmetic behind calendar timers. UpdateAt and
 * MsUntilNext take the current time explicitly, so tests place timers before, at and after "now"
 * and trace exactly which ones fire. Fired records each callback's context in firing order, and
 * its interval callback can overwrite the next due time. CalendarTest sets the zone to UTC and
 * builds times with mktime so expected dates follow from plain arithmetic. TimerMgr and
 * DateTimeMgr are singletons, so each test initialises and releases them around its work.
 */
#include "zazadurad/timer_mgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/min_heap.h"

using namespace zazadurad;

namespace {

TimerEntry* Entry(std::uint64_t key) {
  // Entries come from MemoryMgr, so the heap tests hand them back with Free after popping.
  auto* e = static_cast<TimerEntry*>(MemoryMgr::Instance().Allocate(sizeof(TimerEntry)));
  e->key = key;
  e->record = nullptr;
  return e;
}

// Records which timer fired, in order, and can rewrite the next time.
struct Fired {
  std::vector<std::uint32_t> order;
  std::uint64_t rewriteTo = 0;
  static void Interval(void* target, std::uint32_t c1, std::uint32_t, std::uint64_t* next) {
    auto* self = static_cast<Fired*>(target);
    self->order.push_back(c1);
    // A nonzero rewriteTo replaces the next due time the manager offers the callback.
    if (self->rewriteTo) *next = self->rewriteTo;
  }
  static void Calendar(void* target, std::uint64_t*, std::uint32_t context) {
    static_cast<Fired*>(target)->order.push_back(context);
  }
};

class TimerMgrTest : public ::testing::Test {
 protected:
  // MemoryMgr is initialised before the timers and released after them, the reverse order in
  // TearDown.
  void SetUp() override {
    MemoryMgr::Instance().Init();
    timers.Init();
  }
  void TearDown() override {
    timers.Release();
    MemoryMgr::Instance().Release();
  }
  // A reference to the singleton: what one test leaves in it is seen by the next unless Release
  // and Init run.
  TimerMgr& timers = TimerMgr::Instance();
  Fired fired;
};

// Local time is UTC in these tests, so dates and seconds agree everywhere.
class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static std::time_t At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    // tm_isdst -1 lets mktime decide; with TZ=UTC there is no daylight shift, so hours map
    // straight to seconds.
    return std::mktime(&t);
  }
  static std::uint64_t Next(const CalendarTimer& timer, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // NextCalendarTime takes both the epoch second and its broken-down local time.
    return NextCalendarTime(timer, now, local);
  }
  static CalendarTimer Daily(int hour, int minute) {
    CalendarTimer t{};
    t.kind = kCalendarDaily;
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    return t;
  }
};

}  // namespace

TEST(MinHeapPtr, PopsInKeyOrderAndGrowsWhenFull) {
  MemoryMgr::Instance().Init();
  // Starts with 2 slots and grows by 2; five pushes take it from 2 to 4 to 6.
  MinHeapPtr heap(2, 2);
  for (std::uint64_t key : {50u, 10u, 40u, 30u, 20u}) heap.Push(Entry(key));
  EXPECT_EQ(heap.Capacity(), 6u);
  std::vector<std::uint64_t> keys;
  while (TimerEntry* top = heap.Top()) {
    keys.push_back(top->key);
    heap.PopTop();
    MemoryMgr::Instance().Free(top);
  }
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{10, 20, 30, 40, 50}));
  MemoryMgr::Instance().Release();
}

TEST(MinHeapPtr, ShrinkingResizeIsLoggedAndIgnored) {
  testsupport::LogCapture* log = testsupport::LogCapture::Install();
  MinHeapPtr heap(4, 4);
  // A resize to the same size and one to a smaller size are both refused, leaving capacity 4 and
  // two identical error lines.
  heap.Resize(4);
  heap.Resize(2);
  EXPECT_EQ(heap.Capacity(), 4u);
  EXPECT_EQ(log->Texts(), (std::vector<std::string>(2, "[E] 新的堆长度小于或等于当前堆长度!")));
}

TEST(MinHeapPtr, ClearHandsEveryEntryToTheCallbackAndStaysUsable) {
  MemoryMgr::Instance().Init();
  // The lambda captures nothing, so the count lives in a static reset at the start of the test.
  static int seen;
  seen = 0;
  MinHeapPtr heap(4, 4);
  heap.Push(Entry(3));
  heap.Push(Entry(1));
  heap.Clear([](TimerEntry*) { ++seen; });
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(heap.Size(), 0u);
  heap.Push(Entry(7));  // after Clear the heap grows a new slot array
  EXPECT_EQ(heap.Top()->key, 7u);
  heap.Clear(nullptr);
  MemoryMgr::Instance().Release();
}

TEST_F(TimerMgrTest, DueTimersFireInKeyOrderAndALaterOneStopsTheScan) {
  const std::uint64_t now = 1000000;
  // Keys now - 10 and now - 5 are due; now + 1 is not. The pass fires them in key order, 1 then 2,
  // and stops at the first entry still in the future.
  timers.AddTimerAt(now - 5, 0, false, Fired::Interval, &fired, 2);
  timers.AddTimerAt(now + 1, 0, false, Fired::Interval, &fired, 3);
  timers.AddTimerAt(now - 10, 0, false, Fired::Interval, &fired, 1);
  timers.UpdateAt(now);
  EXPECT_EQ(fired.order, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(timers.HeapSize(), 1u);  // both one-shots gone on the same pass
  timers.UpdateAt(now + 1);
  EXPECT_EQ(fired.order, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(timers.HeapSize(), 0u);
}

// The main loop waits at most this long for its next timer.
TEST_F(TimerMgrTest, TimeUntilNextIsTheEarliestEntryZeroWhenOverdueAndNoneWithoutTimers) {
  const std::uint64_t now = 1000000;
  // An empty manager answers UINT64_MAX, meaning there is nothing to wait for.
  EXPECT_EQ(timers.MsUntilNext(now), UINT64_MAX);
  const std::uint64_t later = timers.AddTimerAt(now + 250, 0, false, Fired::Interval, &fired, 1);
  timers.AddTimerAt(now + 900, 0, false, Fired::Interval, &fired, 2);
  EXPECT_EQ(timers.MsUntilNext(now), 250u);
  // 300 ms on, the 250 ms timer is overdue, so the wait is 0, never a wrapped negative.
  EXPECT_EQ(timers.MsUntilNext(now + 300), 0u);
  // A removed entry still at the top costs one early wake-up, never a late one.
  timers.RemoveTimer(later);
  EXPECT_EQ(timers.MsUntilNext(now), 250u);
  timers.UpdateAt(now + 260);
  // The pass at now + 260 pops the removed entry without firing it. The next key is now + 900,
  // giving 900 - 260 = 640.
  EXPECT_EQ(timers.MsUntilNext(now + 260), 640u);
}

TEST_F(TimerMgrTest, CalendarWaitEndsAtTheStartOfTheDueSecondAndNeverInOneAlreadyChecked) {
  DateTimeMgr& calendar = DateTimeMgr::Instance();
  ASSERT_TRUE(calendar.Init());
  EXPECT_EQ(calendar.MsUntilNext(), UINT64_MAX);
  CalendarTimer everyMinute{};
  everyMinute.kind = kCalendarEveryMinute;
  // An every-minute timer is due within the next minute, so the wait is at most 60000 ms.
  calendar.AddTimer(everyMinute, Fired::Calendar, &fired, 7);
  EXPECT_LE(calendar.MsUntilNext(), 60000u);
  // A one-shot date in the past is due at once, but Update looks at a second
  // only once: after a look at this second the wait runs to the next one.
  CalendarTimer past{};
  past.kind = kCalendarOnce;
  // The year counts from 1900 and the month from 0, so this is 1 January 2000.
  past.year = 100;
  past.month = 0;
  past.day = 1;
  calendar.AddTimer(past, Fired::Calendar, &fired, 8);
  EXPECT_EQ(calendar.MsUntilNext(), 0u);
  const std::time_t now = std::time(nullptr);
  calendar.UpdateAt(now + 5);  // fires it and marks a second ahead as looked at
  ASSERT_FALSE(fired.order.empty());
  EXPECT_EQ(fired.order.front(), 8u);  // the minute's timer may have come due too
  // The second now + 5 was checked, so the next unchecked second is at least about 6 s ahead; 4000
  // ms leaves slack for the test's own run time.
  EXPECT_GT(calendar.MsUntilNext(), 4000u);
  calendar.Release();
}

TEST_F(TimerMgrTest, RepeatingTimerFiresOncePerPassAndRearmsByItsInterval) {
  const std::uint64_t now = 5000;
  // Repeats every 30 ms and is already 100 ms late. Each pass fires at most once and moves the due
  // time by 30 from the old due time, not from now.
  timers.AddTimerAt(now - 100, 30, true, Fired::Interval, &fired, 9);
  timers.UpdateAt(now);  // 100 ms late: fires once, next due at now - 70
  EXPECT_EQ(fired.order.size(), 1u);
  EXPECT_EQ(timers.HeapSize(), 1u);
  timers.UpdateAt(now);
  timers.UpdateAt(now);
  timers.UpdateAt(now);
  EXPECT_EQ(fired.order.size(), 4u);  // now - 70, - 40, - 10
  timers.UpdateAt(now);
  // After now - 10 the next due time is now + 20, so a fifth pass at now fires nothing.
  EXPECT_EQ(fired.order.size(), 4u);  // next at now + 20
  timers.UpdateAt(now + 20);
  EXPECT_EQ(fired.order.size(), 5u);
}

TEST_F(TimerMgrTest, CallbackSetsTheNextTimeExactly) {
  fired.rewriteTo = 777777;
  // After the first firing the callback sets the next time to 777777 instead of 100 + 10, so
  // 777776 is still early.
  timers.AddTimerAt(100, 10, true, Fired::Interval, &fired, 1);
  timers.UpdateAt(100);
  timers.UpdateAt(777776);
  EXPECT_EQ(fired.order.size(), 1u);
  timers.UpdateAt(777777);
  EXPECT_EQ(fired.order.size(), 2u);
}

TEST_F(TimerMgrTest, RemovedTimerNeverFiresAndIsFreedAtTheTop) {
  const std::uint64_t id = timers.AddTimerAt(10, 10, true, Fired::Interval, &fired, 1);
  EXPECT_NE(id, 0u);
  // The second RemoveTimer returns false because the id is already removed.
  EXPECT_TRUE(timers.RemoveTimer(id));
  EXPECT_FALSE(timers.RemoveTimer(id));
  // The removed entry is still in the heap until a pass reaches it at the top; it is then freed
  // without firing.
  timers.UpdateAt(1000);
  EXPECT_TRUE(fired.order.empty());
  EXPECT_EQ(timers.HeapSize(), 0u);
}

TEST_F(TimerMgrTest, CallbackMayRemoveItselfOrAddATimer) {
  struct Self {
    TimerMgr* timers;
    Fired* fired;
    std::uint64_t id = 0;
    int calls = 0;
    static void Run(void* target, std::uint32_t, std::uint32_t, std::uint64_t*) {
      auto* self = static_cast<Self*>(target);
      ++self->calls;
      self->timers->RemoveTimer(self->id);
      // Due at once, with a smaller key than the running timer's entry.
      self->timers->AddTimerAt(0, 0, false, Fired::Interval, self->fired, 7);
    }
  } self{&timers, &fired};
  // Fires at 50, removes itself and adds a one-shot due at 0.
  self.id = timers.AddTimerAt(50, 10, true, Self::Run, &self);
  timers.UpdateAt(50);
  EXPECT_EQ(self.calls, 1);
  // The one-shot added during the pass is not run by that pass, although its key 0 is below the
  // running entry's.
  EXPECT_TRUE(fired.order.empty());  // added during the pass: waits for the next one
  EXPECT_EQ(timers.HeapSize(), 1u);  // the removed repeating timer is already gone
  timers.UpdateAt(51);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(fired.order, (std::vector<std::uint32_t>{7}));
}

TEST_F(TimerMgrTest, NothingAddedBeforeInit) {
  // After Release, AddTimer returns 0 and Update does nothing. Init runs again at the end so
  // TearDown releases a working manager.
  timers.Release();
  EXPECT_EQ(timers.AddTimer(10, false, Fired::Interval, &fired), 0u);
  timers.Update();  // no heap: nothing to do
  timers.Init();
}

TEST_F(CalendarTest, DailyAtEightEvaluatedAtNineAndAtEight) {
  const CalendarTimer eight = Daily(8, 0);
  // Daily at 8:00. At 9:00 the next firing is tomorrow. At exactly 8:00 it is also tomorrow,
  // because the result is strictly after now. At 7:59:59 it is today at 8:00.
  EXPECT_EQ(Next(eight, At(2024, 1, 10, 9, 0, 0)), static_cast<std::uint64_t>(At(2024, 1, 11, 8, 0, 0)));
  EXPECT_EQ(Next(eight, At(2024, 1, 10, 8, 0, 0)), static_cast<std::uint64_t>(At(2024, 1, 11, 8, 0, 0)));
  EXPECT_EQ(Next(eight, At(2024, 1, 10, 7, 59, 59)), static_cast<std::uint64_t>(At(2024, 1, 10, 8, 0, 0)));
}

TEST_F(CalendarTest, MonthlyOnDayThirtyOneAcrossFebruary) {
  CalendarTimer monthly{};
  monthly.kind = kCalendarMonthly;
  monthly.day = 31;
  monthly.hour = 8;
  struct Case {
    std::time_t now;
    std::time_t expected;
  };
  // Day 31 is cut to the month's last day: from 31 January it goes to 28 February (29 in 2024).
  // From 28 February it returns to 31 March, and from 31 December it goes to 31 January of the
  // next year.
  for (Case c : {Case{At(2023, 1, 31, 9, 0, 0), At(2023, 2, 28, 8, 0, 0)},
                 Case{At(2023, 2, 28, 8, 0, 0), At(2023, 3, 31, 8, 0, 0)},  // back to the 31st, not stuck on the 28th
                 Case{At(2024, 1, 31, 8, 0, 0), At(2024, 2, 29, 8, 0, 0)},
                 Case{At(2023, 4, 30, 8, 0, 0), At(2023, 5, 31, 8, 0, 0)},
                 Case{At(2023, 12, 31, 9, 0, 0), At(2024, 1, 31, 8, 0, 0)}}) {
    EXPECT_EQ(Next(monthly, c.now), static_cast<std::uint64_t>(c.expected)) << c.now;
  }
  monthly.day = 32;  // the last day of each month
  EXPECT_EQ(Next(monthly, At(2023, 2, 1, 0, 0, 0)), static_cast<std::uint64_t>(At(2023, 2, 28, 8, 0, 0)));
}

TEST_F(CalendarTest, OtherKinds) {
  CalendarTimer t{};
  t.kind = kCalendarEveryMinute;
  t.second = 30;
  // Every minute at second 30: at 10:05:30 exactly, the next firing is a full minute later.
  EXPECT_EQ(Next(t, At(2024, 3, 1, 10, 5, 30)), static_cast<std::uint64_t>(At(2024, 3, 1, 10, 6, 30)));
  t = CalendarTimer{};
  t.kind = kCalendarHourly;
  t.minute = 15;
  // Hourly at minute 15: at 23:20 the next firing rolls over to 00:15 the next day.
  EXPECT_EQ(Next(t, At(2024, 3, 1, 23, 20, 0)), static_cast<std::uint64_t>(At(2024, 3, 2, 0, 15, 0)));
  t = CalendarTimer{};
  t.kind = kCalendarWeekly;  // 2024-03-01 is a Friday
  // Weekday counts from Sunday as 0, so 1 is Monday: from Friday noon the next firing is Monday 4
  // March at 9:00.
  t.weekday = 1;
  t.hour = 9;
  EXPECT_EQ(Next(t, At(2024, 3, 1, 12, 0, 0)), static_cast<std::uint64_t>(At(2024, 3, 4, 9, 0, 0)));
  t.weekday = 5;
  EXPECT_EQ(Next(t, At(2024, 3, 1, 8, 0, 0)), static_cast<std::uint64_t>(At(2024, 3, 1, 9, 0, 0)));
  // Weekday 5 is Friday itself: 8:00 gives 9:00 the same day, and 9:00 exactly gives the following
  // Friday.
  EXPECT_EQ(Next(t, At(2024, 3, 1, 9, 0, 0)), static_cast<std::uint64_t>(At(2024, 3, 8, 9, 0, 0)));
  t = CalendarTimer{};
  t.kind = kCalendarYearly;  // 29 February: the 28th in common years
  // Month 1 is February, counted from 0; day 29 becomes 28 February in 2025.
  t.month = 1;
  t.day = 29;
  EXPECT_EQ(Next(t, At(2024, 3, 1, 0, 0, 0)), static_cast<std::uint64_t>(At(2025, 2, 28, 0, 0, 0)));
  t = CalendarTimer{};
  t.kind = kCalendarOnce;  // a date in the past is still the answer
  // The year counts from 1900 and month 4 is May, so the answer is 1 May 2020 even though it lies
  // in the past.
  t.year = 2020 - 1900;
  t.month = 4;
  t.day = 1;
  EXPECT_EQ(Next(t, At(2024, 3, 1, 0, 0, 0)), static_cast<std::uint64_t>(At(2020, 5, 1, 0, 0, 0)));
}

TEST(Calendar, DaysInMonthKnowsLeapYears) {
  struct Case {
    int month, year, days;
  };
  // Months count from 0. 2000 is a leap year and 1900 is not, so February has 29 and 28 days
  // respectively.
  for (Case c : {Case{1, 2024, 29}, Case{1, 2000, 29}, Case{1, 2023, 28}, Case{1, 1900, 28}, Case{0, 2023, 31},
                 Case{3, 2023, 30}, Case{11, 2023, 31}}) {
    EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
  }
}

TEST(Calendar, MonthSpanSecondsCountsCalendarDays) {
  std::tm jan31{};
  jan31.tm_year = 2023 - 1900;
  jan31.tm_mon = 0;
  jan31.tm_mday = 31;
  // Seconds from a date to the same day n months later, cut to that month's length: 31 January
  // plus 1 month is 28 February, 28 days. Plus 2 months is 31 March, 28 + 31 days. Plus 12 months
  // is 365 days.
  EXPECT_EQ(MonthSpanSeconds(jan31, 1), 28 * 86400);
  EXPECT_EQ(MonthSpanSeconds(jan31, 2), (28 + 31) * 86400);  // Mar 31, not Mar 3
  EXPECT_EQ(MonthSpanSeconds(jan31, 12), 365 * 86400);
  std::tm jan15 = jan31;
  jan15.tm_mday = 15;
  // The 15th exists in every month, so one month from 15 January is the full 31 days of January.
  EXPECT_EQ(MonthSpanSeconds(jan15, 1), 31 * 86400);
}

TEST_F(CalendarTest, ManagerFiresDueTimersOncePerSecondAndDropsOneShots) {
  MemoryMgr::Instance().Init();
  DateTimeMgr& dates = DateTimeMgr::Instance();
  dates.Init();
  Fired fired;
  CalendarTimer everyMinute{};
  everyMinute.kind = kCalendarEveryMinute;
  CalendarTimer once{};
  once.kind = kCalendarOnce;
  // 1 January 2001 is long past, so this one-shot is due at the first check and is then dropped.
  once.year = 2001 - 1900;  // long past: due on the first check
  once.day = 1;
  EXPECT_NE(dates.AddTimer(everyMinute, Fired::Calendar, &fired, 1), 0u);
  EXPECT_NE(dates.AddTimer(once, Fired::Calendar, &fired, 2), 0u);
  CalendarTimer yearless = once;
  yearless.year = 0;
  // Adding the timer returns 0, meaning it is refused.
  EXPECT_EQ(dates.AddTimer(yearless, Fired::Calendar, &fired, 3), 0u);  // would fire on every check
  const std::time_t now = std::time(nullptr);
  dates.UpdateAt(now);
  // Only the one-shot fires at now: the every-minute timer's next time is after now. Dropping the
  // one-shot leaves one entry.
  EXPECT_EQ(fired.order, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(dates.HeapSize(), 1u);
  // An hour has passed, yet the every-minute timer fires only once and is re-armed from the new
  // time; the second call in the same second fires nothing.
  dates.UpdateAt(now + 3600);  // a minute boundary has passed: fires once, re-armed
  dates.UpdateAt(now + 3600);  // same second: nothing
  EXPECT_EQ(fired.order, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(dates.HeapSize(), 1u);
  dates.Release();
  MemoryMgr::Instance().Release();
}
